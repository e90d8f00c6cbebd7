#pragma once

#include <QFont>

// The font the window's design sizes are made for: Tahoma 8 pt, or the closest sans-serif font
// the system has.
QFont DesignFont();
