#pragma once

#include <functional>

#include <QScrollArea>
#include <QWidget>

class QLabel;

// A panel whose children are placed by hand, in client pixels as the window's design gives
// them: Arrange runs after every change of the panel's size, and Resized after that.
class TArrangedPanel : public QWidget {
    Q_OBJECT
public:
    explicit TArrangedPanel(QWidget* parent = nullptr) : QWidget(parent) {}

    std::function<void(QSize)> Arrange;

signals:
    void Resized(QSize size);

protected:
    void resizeEvent(QResizeEvent* event) override;
};

// A label on parent, sized to its text, for the panels that place their children by hand.
QLabel* AddLabel(QWidget* parent, const QString& text);

// Holds a panel of fixed width whole while it gets the panel's minimum height, and scrolls it
// up and down otherwise (a large scale factor on a small screen), as wide as the panel and its
// scroll bar then, so no part of it is covered or laid over another.
class TPanelScroller final : public QScrollArea {
public:
    // Takes panel as its widget.
    TPanelScroller(TArrangedPanel* panel, QWidget* parent);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void FitWidth();
};
