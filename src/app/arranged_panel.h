#pragma once

#include <functional>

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
