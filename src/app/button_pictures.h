#pragma once

#include <array>

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>

// The program's pictures, drawn with QPainter, and its icon, drawn once as an SVG file whose
// pictures the build makes and embeds (resources ":/icons/texora-SIZE.png").

// The glyph of direction button tag 0 to 5: the side the source looks from ("-Y", "+X", "-Z",
// "+Y", "-X", "+Z"), in the colour of that axis on the texture view. size x size pixels.
QPixmap DirectionPicture(int tag, int size = 24);
// That side as text, "-Y" for tag 0; empty for any other tag.
QString DirectionLabel(int tag);
// The Shadow button's picture, width x height: a small sun and the word "Shadow" in font and in
// the colour text.
QPixmap ShadowPicture(int width, int height, const QFont& font, const QColor& text);
// The sizes in pixels of the icon's embedded pictures, smallest first.
inline constexpr std::array<int, 8> kProgramIconSizes = {16, 22, 24, 32, 48, 64, 128, 256};
// The program's icon as a size x size picture (scaled from the nearest larger one).
QPixmap ProgramPicture(int size);
// The program's icon with every embedded size, the same pictures the icon theme installs.
QIcon ProgramIcon();
// The start-up picture, width x height, naming the program and its version.
QPixmap SplashPicture(int width, int height, const QString& version);
