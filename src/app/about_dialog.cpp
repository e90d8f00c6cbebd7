#include "app/about_dialog.h"

#include <cstdio> // before jpeglib.h, which uses FILE

#include <QDesktopServices>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QtGlobal>

#include <jpeglib.h>
#include <png.h>
#include <pugixml.hpp>
#include <zlib.h>

#include "app/button_pictures.h"
#include "app/window_style.h"

QString ProductCaption(const QString& version) { return QStringLiteral("TEXORA") + QStringLiteral(" Ver.") + version; }

TAboutDialog::TAboutDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName("AboutDlg");
    setWindowTitle(tr("Version Infomation"));
    setFixedSize(308, 205);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto* panel = new QFrame(this);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setGeometry(8, 8, 294, 161);

    auto* icon = new QLabel(panel);
    icon->setGeometry(7, 7, 64, 64);
    icon->setPixmap(ProgramPicture(64));
    icon->setScaledContents(true);

    productLabel_ = new QLabel(ProductCaption(QStringLiteral(TEXORA_VERSION)), panel);
    productLabel_->setObjectName("ProductName");
    QFont bold = productLabel_->font();
    bold.setBold(true);
    productLabel_->setFont(bold);
    productLabel_->move(77, 7);
    auto* subtitle = new QLabel(tr("-3D Object Texture Maker-"), panel);
    subtitle->move(77, 25);

    // The libraries the program is built on, with the versions it was compiled against.
    const QString credits[] = {
        QStringLiteral("Qt %1 - https://www.qt.io").arg(QStringLiteral(QT_VERSION_STR)),
        QStringLiteral("libpng %1, zlib %2").arg(QStringLiteral(PNG_LIBPNG_VER_STRING), QStringLiteral(ZLIB_VERSION)),
#ifdef LIBJPEG_TURBO_VERSION_NUMBER
        QStringLiteral("libjpeg-turbo %1.%2.%3")
            .arg(LIBJPEG_TURBO_VERSION_NUMBER / 1000000)
            .arg(LIBJPEG_TURBO_VERSION_NUMBER / 1000 % 1000)
            .arg(LIBJPEG_TURBO_VERSION_NUMBER % 1000),
#else
        QStringLiteral("libjpeg %1 - https://ijg.org").arg(JPEG_LIB_VERSION),
#endif
        QStringLiteral("pugixml %1.%2 - https://pugixml.org")
            .arg(PUGIXML_VERSION / 1000)
            .arg(PUGIXML_VERSION % 1000 / 10),
    };
    int y = 47;
    for (const QString& line : credits) {
        auto* label = new QLabel(line, panel);
        label->move(77, y);
        y += 17;
    }

    auto* maker = new QLabel(QStringLiteral("MIREL PROJECT"), panel);
    maker->move(37, 125);
    auto* producer = new QLabel(tr("made this program"), panel);
    producer->move(140, 125);

    linkLabel_ = new QLabel(panel);
    linkLabel_->setObjectName("LinkLabel");
    linkLabel_->setGeometry(78, 143, 210, 15);
    linkLabel_->setCursor(Qt::PointingHandCursor);
    linkLabel_->setOpenExternalLinks(false);
    connect(linkLabel_, &QLabel::linkActivated, this,
            [](const QString& address) { QDesktopServices::openUrl(QUrl::fromUserInput(address)); });

    auto* ok = new QPushButton(tr("OK"), this);
    ok->setGeometry(120, 175, 69, 23);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

void TAboutDialog::SetWebAddress(const QString& address)
{
    // The style's link colour, made readable on the dialog's background.
    const QColor link = ReadableOn(palette().color(QPalette::Link), palette().color(QPalette::Window));
    linkLabel_->setText(QStringLiteral("<a href=\"%1\" style=\"color: %3\">%2</a>")
                            .arg(address.toHtmlEscaped(), address.toHtmlEscaped(), link.name()));
    linkLabel_->setToolTip(address);
}
