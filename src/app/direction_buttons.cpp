#include "app/direction_buttons.h"

#include <QButtonGroup>
#include <QPainter>
#include <QToolButton>

#include "app/button_pictures.h"
#include "app/window_style.h"

namespace {

struct TPlace {
    int Tag;
    const char* Name;
    int X;
    int Y;
};

// Relative to the cross's origin; the main window's right panel puts the origin at (0, 0).
const TPlace kPlaces[] = {
    {5, "SpeedButton0", 38, 4},  {kShadowTag, "SpeedButton9", 70, 4}, {4, "SpeedButton2", 6, 36},
    {0, "SpeedButton4", 38, 36}, {1, "SpeedButton3", 70, 36},         {3, "SpeedButton5", 102, 36},
    {2, "SpeedButton1", 38, 68},
};

} // namespace

TDirectionCross CreateDirectionCross(QWidget* parent, QPoint origin, int shadowWidth)
{
    TDirectionCross cross;
    cross.Group = new QButtonGroup(parent);
    cross.Group->setExclusive(true);
    for (const TPlace& place : kPlaces) {
        auto* button = new QToolButton(parent);
        button->setObjectName(place.Name);
        button->setCheckable(true);
        button->setFocusPolicy(Qt::NoFocus);
        const bool shadow = place.Tag == kShadowTag;
        button->setGeometry(origin.x() + place.X, origin.y() + place.Y, shadow ? shadowWidth : 30, 30);
        if (shadow) {
            // The word is part of the picture: beside an icon it would not fit the design's width.
            const QSize picture(shadowWidth - 8, 22);
            button->setText(QObject::tr("Shadow"));
            // The word takes the style's button text, so that a dark style shows it too.
            const QPalette& palette = button->palette();
            const QColor text = ReadableOn(palette.color(QPalette::ButtonText), palette.color(QPalette::Button));
            button->setIcon(ShadowPicture(picture.width(), picture.height(), parent->font(), text));
            button->setIconSize(picture);
            button->setToolButtonStyle(Qt::ToolButtonIconOnly);
            button->setToolTip(QObject::tr("The shadow layer"));
        } else {
            button->setIcon(DirectionPicture(place.Tag));
            button->setIconSize(QSize(24, 24));
            button->setToolTip(QObject::tr("The source on the %1 side").arg(DirectionLabel(place.Tag)));
        }
        cross.Group->addButton(button, place.Tag);
        cross.ByTag[std::size_t(place.Tag)] = button;
    }
    return cross;
}

void PressDirectionButton(const TDirectionCross& cross, int tag)
{
    if (tag >= 0 && tag < int(cross.ByTag.size())) {
        cross.ByTag[std::size_t(tag)]->setChecked(true);
        return;
    }
    // An exclusive group keeps one button down; lift the rule to show none.
    cross.Group->setExclusive(false);
    for (QToolButton* button : cross.ByTag)
        button->setChecked(false);
    cross.Group->setExclusive(true);
}

THighlightShape::THighlightShape(QWidget* parent) : QWidget(parent)
{
    setObjectName("Shape1");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(32, 32);
}

void THighlightShape::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::Highlight));
    painter.drawRoundedRect(QRectF(rect()), 5, 5);
}
