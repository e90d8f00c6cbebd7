#include "app/about_dialog.h"

#include <cstdio> // before jpeglib.h, which uses FILE

#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QtGlobal>

#include <assimp/version.h>
#include <jpeglib.h>
#include <nlohmann/json.hpp>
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
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    // The design's places as layouts, so that a larger font or scale moves and widens them.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 8, 6, 7);
    outer->setSpacing(6);
    auto* panel = new QFrame(this);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // With the margins and the OK row, the design's size.
    panel->setMinimumSize(kDesignSize.width() - 14, kDesignSize.height() - 44);
    outer->addWidget(panel, 1);
    auto* rows = new QVBoxLayout(panel);
    rows->setContentsMargins(7, 7, 7, 3);
    rows->setSpacing(2);

    auto* top = new QHBoxLayout;
    top->setSpacing(6);
    auto* icon = new QLabel(panel);
    icon->setFixedSize(64, 64);
    icon->setPixmap(ProgramPicture(64));
    icon->setScaledContents(true);
    top->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    productLabel_ = new QLabel(ProductCaption(QStringLiteral(TEXORA_VERSION)), panel);
    productLabel_->setObjectName("ProductName");
    // Bold and nothing else, so the size still follows the dialog's font.
    QFont bold;
    bold.setBold(true);
    productLabel_->setFont(bold);
    texts->addWidget(productLabel_);
    texts->addWidget(new QLabel(tr("-3D Object Texture Maker-"), panel));
    texts->addSpacing(5);

    // The libraries the program is built on, with the versions it was compiled against (libexif's
    // headers carry none: the build's is the one its package names) and assimp's as loaded; four
    // lines, as many as the box's design has room for.
    const QString credits[] = {
        QStringLiteral("Qt %1, nlohmann-json %2.%3.%4")
            .arg(QStringLiteral(QT_VERSION_STR))
            .arg(NLOHMANN_JSON_VERSION_MAJOR)
            .arg(NLOHMANN_JSON_VERSION_MINOR)
            .arg(NLOHMANN_JSON_VERSION_PATCH),
        QStringLiteral("libpng %1, zlib %2").arg(QStringLiteral(PNG_LIBPNG_VER_STRING), QStringLiteral(ZLIB_VERSION)),
#ifdef LIBJPEG_TURBO_VERSION_NUMBER
        QStringLiteral("libjpeg-turbo %1.%2.%3, libexif %4")
            .arg(LIBJPEG_TURBO_VERSION_NUMBER / 1000000)
            .arg(LIBJPEG_TURBO_VERSION_NUMBER / 1000 % 1000)
            .arg(LIBJPEG_TURBO_VERSION_NUMBER % 1000)
#else
        QStringLiteral("libjpeg %1, libexif %2")
            .arg(JPEG_LIB_VERSION)
#endif
            .arg(QStringLiteral(TEXORA_LIBEXIF_VERSION)),
        QStringLiteral("pugixml %1.%2, assimp %3.%4.%5")
            .arg(PUGIXML_VERSION / 1000)
            .arg(PUGIXML_VERSION % 1000 / 10)
            .arg(aiGetVersionMajor())
            .arg(aiGetVersionMinor())
            .arg(aiGetVersionPatch()),
    };
    for (const QString& line : credits)
        texts->addWidget(new QLabel(line, panel));
    top->addLayout(texts, 1);
    rows->addLayout(top);
    rows->addSpacing(6);

    auto* makerRow = new QHBoxLayout;
    makerRow->setSpacing(12);
    makerRow->addSpacing(30);
    makerRow->addWidget(new QLabel(QStringLiteral("MIREL PROJECT"), panel));
    makerRow->addWidget(new QLabel(tr("made this program"), panel));
    makerRow->addStretch(1);
    rows->addLayout(makerRow);

    auto* linkRow = new QHBoxLayout;
    linkRow->addSpacing(71);
    linkLabel_ = new QLabel(panel);
    linkLabel_->setObjectName("LinkLabel");
    linkLabel_->setCursor(Qt::PointingHandCursor);
    linkLabel_->setOpenExternalLinks(false);
    connect(linkLabel_, &QLabel::linkActivated, this,
            [](const QString& address) { QDesktopServices::openUrl(QUrl::fromUserInput(address)); });
    linkRow->addWidget(linkLabel_, 1);
    rows->addLayout(linkRow);
    rows->addStretch(1);

    auto* ok = new QPushButton(tr("OK"), this);
    ok->setMinimumSize(69, 23);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    outer->addWidget(ok, 0, Qt::AlignHCenter);
    // The box is as large as its content asks, again whenever that changes.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    outer->activate();
}

void TAboutDialog::SetWebAddress(const QString& address)
{
    // The style's link colour, made readable on the dialog's background.
    const QColor link = ReadableOn(palette().color(QPalette::Link), palette().color(QPalette::Window));
    linkLabel_->setText(QStringLiteral("<a href=\"%1\" style=\"color: %3\">%2</a>")
                            .arg(address.toHtmlEscaped(), address.toHtmlEscaped(), link.name()));
    linkLabel_->setToolTip(address);
}
