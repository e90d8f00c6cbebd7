#pragma once

#include <QColor>
#include <QFont>

#include "view/texture_view.h"

class QPalette;
class QWidget;

// The font the window's design sizes are made for: Tahoma 8 pt, or the closest sans-serif font
// the system has.
QFont DesignFont();

// The contrast ratio of two colours as the web's accessibility rules define it, from 1 (the same
// luminance) to 21 (black on white).
double ContrastRatio(const QColor& a, const QColor& b);
// foreground, or the nearest colour towards white or black (whichever lies further from
// background) that has at least minimum contrast to background.
QColor ReadableOn(const QColor& foreground, const QColor& background, double minimum = 4.5);

// The texture view's colours for a palette: the fixed ones (a white background) under a light
// palette; under a dark one (a window colour of luminance below 0.18) the background is the
// palette's Base, the frame its Text and the handles' fill its Base again, so the view sits in
// the style rather than glaring white.
TViewColours ViewColours(const QPalette& palette);

// Shrinks and moves the window, as it is sized now, into the primary screen's free area, frame
// and title bar included, so that its menu bar stays reachable at a large scale factor.
void FitIntoScreen(QWidget& window);
