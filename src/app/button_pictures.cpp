/*
 * Paints the direction glyphs, the Shadow button's picture and the splash at the size asked for,
 * and picks the program's icon from embedded PNG files. The drawn button pictures start from a
 * transparent pixmap so the button shows through, while the splash covers its whole area with a
 * gradient. The splash takes its ball from the same icon lookup that serves other sizes.
 */
#include "app/button_pictures.h"

#include <array>
#include <cmath>

#include <QFont>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QObject>
#include <QPainter>

namespace {

// Colour is 0xAARRGGBB with full alpha; the index in kGlyphs is the button's tag.
struct TDirectionGlyph {
    const char* Label;
    QRgb Colour;
};

// The source sides of DirectionTable, coloured like the axes on the texture view (darker for
// the negative half).
const std::array<TDirectionGlyph, 6> kGlyphs = {{
    {"-Y", 0xFF009900},
    {"+X", 0xFFFF0000},
    {"-Z", 0xFF000099},
    {"+Y", 0xFF00AA00},
    {"-X", 0xFF990000},
    {"+Z", 0xFF0000FF},
}};

// A new QPixmap has undefined content, so it is cleared before anything is drawn on it.
QPixmap Transparent(int width, int height)
{
    QPixmap pixmap(width, height);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

} // namespace

QPixmap DirectionPicture(int tag, int size)
{
    QPixmap pixmap = Transparent(size, size);
    // An unknown tag gives a blank picture of the right size, not a null one.
    if (tag < 0 || tag >= int(kGlyphs.size()))
        return pixmap;
    const TDirectionGlyph& glyph = kGlyphs[std::size_t(tag)];
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset keeps the 1.5 pixel outline inside the pixmap: at size 24 the face runs from 1.5
    // to 22.5 and its stroke reaches 0.75 further.
    const QRectF face(1.5, 1.5, size - 3.0, size - 3.0);
    painter.setPen(QPen(QColor::fromRgba(glyph.Colour), 1.5));
    painter.setBrush(QColor(255, 255, 255, 200));
    painter.drawRoundedRect(face, 3, 3);
    QFont font = painter.font();
    font.setBold(true);
    // Size 24 gives 11 pixel letters; below size 14 the floor of 6 takes over.
    font.setPixelSize(std::max(6, size * 11 / 24));
    painter.setFont(font);
    painter.drawText(face, Qt::AlignCenter, QString::fromLatin1(glyph.Label));
    return pixmap;
}

QString DirectionLabel(int tag)
{
    if (tag < 0 || tag >= int(kGlyphs.size()))
        return {};
    return QString::fromLatin1(kGlyphs[std::size_t(tag)].Label);
}

QPixmap ShadowPicture(int width, int height, const QFont& font, const QColor& text)
{
    QPixmap pixmap = Transparent(width, height);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The sun grows with the height up to 12 pixels. At height 20 its centre is (6.5, 10), the
    // rays run from 3.6 to 5.76 pixels out and the disc's radius is 2.88, so rays and disc stay
    // apart.
    const double sun = std::min(height, 12);
    const QPointF centre(sun / 2.0 + 0.5, height / 2.0);
    painter.setPen(QPen(QColor(200, 130, 0), 1.2));
    for (int i = 0; i < 8; ++i) {
        const double a = i * M_PI / 4.0;
        const QPointF ray(std::cos(a), std::sin(a));
        painter.drawLine(centre + ray * (sun * 0.30), centre + ray * (sun * 0.48));
    }
    painter.setBrush(QColor(255, 200, 40));
    painter.drawEllipse(centre, sun * 0.24, sun * 0.24);
    // The word shrinks until it fits beside the sun.
    const QString word = QObject::tr("Shadow");
    const QRectF room(sun + 2.0, 0, width - sun - 2.0, height);
    QFont fitted = font;
    fitted.setPixelSize(std::max(6, QFontMetrics(font).height() - 2));
    // The floor of 6 pixels also ends the loop when the word is still too wide.
    while (fitted.pixelSize() > 6 && QFontMetricsF(fitted).horizontalAdvance(word) > room.width())
        fitted.setPixelSize(fitted.pixelSize() - 1);
    painter.setFont(fitted);
    painter.setPen(text);
    painter.drawText(room, Qt::AlignVCenter | Qt::AlignLeft, word);
    return pixmap;
}

QPixmap ProgramPicture(int size)
{
    // The smallest of the icon's pictures that is at least size pixels, scaled down to it.
    for (int drawn : kProgramIconSizes)
        if (drawn >= size || drawn == kProgramIconSizes.back()) {
            // Size 20 takes the 22 pixel picture and shrinks it; a size above 256 enlarges the
            // largest one.
            const QPixmap pixmap(QStringLiteral(":/icons/texora-%1.png").arg(drawn));
            return drawn == size ? pixmap : pixmap.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
    return {};
}

QIcon ProgramIcon()
{
    QIcon icon;
    for (int size : kProgramIconSizes)
        icon.addFile(QStringLiteral(":/icons/texora-%1.png").arg(size), QSize(size, size));
    return icon;
}

QPixmap SplashPicture(int width, int height, const QString& version)
{
    QPixmap pixmap(width, height);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, height);
    sky.setColorAt(0.0, QColor(38, 52, 86));
    sky.setColorAt(1.0, QColor(12, 16, 30));
    painter.fillRect(pixmap.rect(), sky);
    // At height 100 the ball is 60 pixels wide at (20, 20), and the text begins at 100, one margin
    // of 20 to its right.
    const int ball = height * 3 / 5;
    painter.drawPixmap(height / 5, height / 5, ProgramPicture(ball));
    const int textLeft = height / 5 * 2 + ball;
    QFont title = painter.font();
    title.setPixelSize(height / 5);
    title.setBold(true);
    painter.setFont(title);
    painter.setPen(QColor(255, 236, 200));
    painter.drawText(QRect(textLeft, height / 5, width - textLeft, height / 4), Qt::AlignLeft | Qt::AlignBottom,
                     QStringLiteral("TEXORA"));
    QFont line = painter.font();
    line.setPixelSize(std::max(8, height / 16));
    line.setBold(false);
    painter.setFont(line);
    painter.setPen(QColor(210, 210, 225));
    // At height 100 the title's box ends at 45, this line begins at 51 and the version at 60.
    painter.drawText(QRect(textLeft, height / 5 + height / 4 + 6, width - textLeft, height / 10),
                     Qt::AlignLeft | Qt::AlignTop, QStringLiteral("Sculpted Prim Texture Maker"));
    painter.drawText(QRect(textLeft, height * 3 / 5, width - textLeft, height / 10), Qt::AlignLeft | Qt::AlignTop,
                     QStringLiteral("Ver.") + version);
    return pixmap;
}
