#pragma once

#include <QDialog>
#include <QString>

class QLabel;

// The About box, "Version Information": the program's icon and name with the version the build
// was given (CMake's project version), the libraries it is built on, the maker and a link to the
// maker's web page. Created once and reused. It has the design's size, or what its text needs
// when that is more (a larger font or scale factor).
class TAboutDialog final : public QDialog {
    Q_OBJECT
public:
    static constexpr QSize kDesignSize{308, 205};

    explicit TAboutDialog(QWidget* parent = nullptr);

    // The link's text and target: the setting "Web Site".
    void SetWebAddress(const QString& address);

    QLabel* ProductLabel() const { return productLabel_; }
    QLabel* LinkLabel() const { return linkLabel_; }

private:
    QLabel* productLabel_;
    QLabel* linkLabel_;
};

// "TEXORA Ver." followed by the version text; an empty version leaves the bare " Ver.".
QString ProductCaption(const QString& version);
