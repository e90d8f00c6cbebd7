/*
 * Sets up the window's look: its font, its colours and its place on the screen. The colour
 * functions build on each other: luminance gives the contrast ratio, ReadableOn searches with that
 * ratio, and ViewColours applies both to a palette. The font and the screen fitting stand alone.
 */
#include "app/window_style.h"

#include <algorithm>
#include <cmath>

#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QStringList>
#include <QWidget>

QFont DesignFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    return font;
}

namespace {

double Linear(double channel)
{
    // Undoes the sRGB curve for a channel from 0 to 1; 0.5 becomes about 0.214.
    return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor& c)
{
    return 0.2126 * Linear(c.redF()) + 0.7152 * Linear(c.greenF()) + 0.0722 * Linear(c.blueF());
}

} // namespace

double ContrastRatio(const QColor& a, const QColor& b)
{
    const double la = Luminance(a), lb = Luminance(b);
    // The 0.05 keeps the divisor above zero for black: white on black gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ReadableOn(const QColor& foreground, const QColor& background, double minimum)
{
    if (ContrastRatio(foreground, background) >= minimum)
        return foreground;
    // Near 0.18 white and black contrast about equally (1.05 / 0.23 = 4.57, 0.23 / 0.05 = 4.6), so
    // the target meets the default minimum of 4.5.
    const QColor target = Luminance(background) < 0.18 ? QColor(Qt::white) : QColor(Qt::black);
    // Mixed in steps towards white or black: the first mix that reads well keeps the most hue.
    for (int step = 1; step <= 20; ++step) {
        const double t = step / 20.0;
        const QColor mixed = QColor::fromRgbF(float(foreground.redF() + (target.redF() - foreground.redF()) * t),
                                              float(foreground.greenF() + (target.greenF() - foreground.greenF()) * t),
                                              float(foreground.blueF() + (target.blueF() - foreground.blueF()) * t));
        if (ContrastRatio(mixed, background) >= minimum)
            return mixed;
    }
    // Reached when even the target misses a higher minimum.
    return target;
}

TViewColours ViewColours(const QPalette& palette)
{
    TViewColours colours;
    if (Luminance(palette.color(QPalette::Window)) >= 0.18)
        return colours;
    colours.Background = palette.color(QPalette::Base).rgba();
    colours.Frame = ReadableOn(palette.color(QPalette::Text), palette.color(QPalette::Base)).rgba();
    colours.HandleFill = colours.Background;
    return colours;
}

void FitIntoScreen(QWidget& window)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect room = screen->availableGeometry();
    const QSize frame(40, 60);
    // The window only ever shrinks, and the limit never drops below 200 pixels a side.
    window.resize(std::min(window.width(), std::max(200, room.width() - frame.width())),
                  std::min(window.height(), std::max(200, room.height() - frame.height())));
    QRect placed(QPoint(0, 0), window.size());
    placed.moveCenter(room.center());
    // Matters when that floor exceeds the room: 220 pixels high, a 200-pixel window centres at 10
    // and is pushed down to 30.
    placed.moveTop(std::max(room.top() + frame.height() / 2, placed.top()));
    placed.moveLeft(std::max(room.left(), placed.left()));
    window.move(placed.topLeft());
}
