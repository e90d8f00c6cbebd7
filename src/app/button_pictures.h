#pragma once

#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>

// The program's pictures, drawn with QPainter so that they need no resource files.

// The glyph of direction button tag 0 to 5: the side the source looks from ("-Y", "+X", "-Z",
// "+Y", "-X", "+Z"), in the colour of that axis on the texture view. size x size pixels.
QPixmap DirectionPicture(int tag, int size = 24);
// That side as text, "-Y" for tag 0; empty for any other tag.
QString DirectionLabel(int tag);
// The Shadow button's picture, width x height: a small sun and the word "Shadow" in font.
QPixmap ShadowPicture(int width, int height, const QFont& font);
// A shaded sphere with a grid of texture cells: the program's icon.
QPixmap ProgramPicture(int size);
QIcon ProgramIcon();
// The start-up picture, width x height, naming the program and its version.
QPixmap SplashPicture(int width, int height, const QString& version);
