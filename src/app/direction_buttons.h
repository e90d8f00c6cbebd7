#pragma once

#include <array>

#include <QPoint>
#include <QWidget>

class QButtonGroup;
class QToolButton;

// The tag of the Shadow button; the direction buttons carry their direction, 0 to 5.
inline constexpr int kShadowTag = 6;

// The cross of the six direction buttons with the Shadow button beside the top one, shared by
// the main window and the texture dialog. The buttons never take the keyboard focus, like the
// toolbar buttons they stand for.
struct TDirectionCross {
    QButtonGroup* Group = nullptr;          // exclusive: one button is down; ids are the tags
    std::array<QToolButton*, 7> ByTag = {}; // tags 0 to 5 the directions, 6 Shadow
};

// Creates the buttons on parent with the cross's top-left corner at origin: the top button (tag
// 5) 32 pixels right of it, the middle row (tags 4, 0, 1, 3) 32 pixels down, the bottom one (tag
// 2) under the centre; all 30 x 30 except the Shadow button, shadowWidth wide. Object names are
// "SpeedButton0" ... "SpeedButton9" as in the main window's design.
TDirectionCross CreateDirectionCross(QWidget* parent, QPoint origin, int shadowWidth);

// Shows the button of tag pressed, or none when no button has that tag.
void PressDirectionButton(const TDirectionCross& cross, int tag);

// The rounded rectangle in the highlight colour that lies behind the current direction's button.
class THighlightShape final : public QWidget {
public:
    explicit THighlightShape(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};
