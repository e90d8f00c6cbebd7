/*
 * Puts each question to the user with a Qt dialog and turns the result into a plain value for the
 * caller. The dialogs are modal, so a call comes back only when the user has answered. Message
 * boxes last for one call, while the file, texture and About dialogs are kept in QPointers and
 * made when one is missing. A kept dialog still has the settings of its last use, so each call
 * sets what it needs before showing it.
 */
#include "app/user_prompts.h"

#include <QCompleter>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

#include "app/about_dialog.h"
#include "app/texture_dialog.h"

namespace {

// Takes its own copy, so replacing CR LF by LF leaves the caller's text alone.
QString BoxText(QString text) { return text.replace("\r\n", "\n"); }

} // namespace

QStringList QtNameFilters(const QString& filter)
{
    const QStringList fields = filter.split('|');
    QStringList filters;
    // Takes the fields in pairs; a last description without a partner is left out, as "A|*.a|B"
    // has three fields and only i = 0 passes.
    for (qsizetype i = 0; i + 1 < fields.size(); i += 2) {
        const QStringList patterns = fields[i + 1].split(';', Qt::SkipEmptyParts);
        // Leaving out a pair moves the later ones up: "A|*.a|B||C|*.c" gives two filters, with C
        // as entry 2. The save dialog's filter numbers count in this shorter list.
        if (!patterns.isEmpty())
            filters << fields[i] + " (" + patterns.join(' ') + ")";
    }
    return filters;
}

QtUserPrompts::QtUserPrompts() = default;
// A dialog already deleted by its parent window has set its QPointer to null, and deleting null
// does nothing, so none is deleted twice.
QtUserPrompts::~QtUserPrompts()
{
    delete openDialog_;
    delete saveDialog_;
    delete textureDialog_;
    delete aboutDialog_;
}

// Can be called again for another window: the earlier two dialogs go first. Without this call they
// are made on first use, with that call's parent.
void QtUserPrompts::CreateDialogs(QWidget* mainWindow)
{
    delete textureDialog_;
    delete aboutDialog_;
    textureDialog_ = new TTextureDialog(mainWindow);
    aboutDialog_ = new TAboutDialog(mainWindow);
}

// Takes the QPointer by reference, so a new dialog lands in the member and is found next time.
// parent counts only when the dialog is made; a later call with another parent gets the existing
// one.
QFileDialog& QtUserPrompts::Dialog(QPointer<QFileDialog>& dialog, QWidget* parent)
{
    if (!dialog) {
        dialog = new QFileDialog(parent);
        // The file name's completer popped up over the dialog and took the next click for itself
        // (a click on a file in the list only closed it): it completes in the field instead.
        for (QCompleter* completer : dialog->findChildren<QCompleter*>())
            completer->setCompletionMode(QCompleter::InlineCompletion);
    }
    return *dialog;
}

QString QtUserPrompts::AskOpenFileName(QWidget* parent, const QString& title, const QString& filter)
{
    QFileDialog& dialog = Dialog(openDialog_, parent);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setWindowTitle(title);
    dialog.setNameFilters(QtNameFilters(filter));
    // The selection is checked as well, because constFirst() needs a list that is not empty.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

std::optional<UserPrompts::TSaveAnswer> QtUserPrompts::AskSaveFileName(QWidget* parent, const QString& title,
                                                                       const QString& filter, bool confirmOverwrite,
                                                                       const TSaveDialogStart& start)
{
    QFileDialog& dialog = Dialog(saveDialog_, parent);
    const QStringList filters = QtNameFilters(filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setWindowTitle(title);
    // Qt's option is the negative one, hence the inversion; it is set on each call because the
    // dialog keeps it.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !confirmOverwrite);
    dialog.setNameFilters(filters);
    // The folder is held as bytes in the file system's encoding, which decodeName turns into a
    // QString.
    const QString folder = QFile::decodeName(QByteArray::fromStdString(start.Folder));
    // A folder that no longer exists is passed over, and the dialog stays in the one it used last.
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        dialog.setDirectory(folder);
    // Entries count from 1 and the list from 0, so 2 selects filters[1]; 0 or a number past the
    // end leaves the dialog's own choice. The filters must already be set for this to find one.
    if (start.FilterIndex >= 1 && start.FilterIndex <= filters.size())
        dialog.selectNameFilter(filters[start.FilterIndex - 1]);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    // Back to counting from 1: position 2 becomes 3, and a filter not found in the list counts as
    // the first. Of two entries with the same text the first is reported.
    const qsizetype entry = filters.indexOf(dialog.selectedNameFilter());
    return TSaveAnswer{dialog.selectedFiles().constFirst(), entry < 0 ? 1 : int(entry) + 1};
}

void QtUserPrompts::ShowWarning(QWidget* parent, const QString& text)
{
    QMessageBox::warning(parent, QObject::tr("Warning"), BoxText(text));
}

void QtUserPrompts::ShowError(QWidget* parent, const QString& text)
{
    QMessageBox::critical(parent, QObject::tr("Error"), BoxText(text));
}

bool QtUserPrompts::ChooseTextureTarget(QWidget* parent, const TOBJStates& object, int& part, int& layer)
{
    if (!textureDialog_)
        textureDialog_ = new TTextureDialog(parent);
    // SetUndoMemoryText only stores the text, so it is handed over here each time, which also
    // reaches a dialog just made.
    textureDialog_->SetNote(undoMemoryText_);
    return textureDialog_->Choose(object, part, layer);
}

namespace {

// Save, Discard or Cancel, with Save the default and Esc as Cancel.
UserPrompts::TCloseAnswer AskSaveDiscardCancel(QWidget* parent, const QString& question)
{
    QMessageBox box(QMessageBox::Question, QObject::tr("TEXORA"), question,
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
    case QMessageBox::Save:
        return UserPrompts::TCloseAnswer::Save;
    case QMessageBox::Discard:
        return UserPrompts::TCloseAnswer::Discard;
    // Takes in Cancel, Esc and closing the box, so leaving without a choice never saves or
    // discards.
    default:
        return UserPrompts::TCloseAnswer::Cancel;
    }
}

} // namespace

UserPrompts::TCloseAnswer QtUserPrompts::AskSaveBeforeClose(QWidget* parent)
{
    return AskSaveDiscardCancel(parent, QObject::tr("Save the textures before closing?"));
}

UserPrompts::TCloseAnswer QtUserPrompts::AskSaveProject(QWidget* parent, const QString& before)
{
    // arg() comes after tr(), so a translation can put %1 wherever its sentence needs it.
    return AskSaveDiscardCancel(
        parent, QObject::tr("The project has changes that are not saved.\nSave the project before %1?").arg(before));
}

bool QtUserPrompts::AskBakeAllAgain(QWidget* parent, const QString& what)
{
    QMessageBox box(QMessageBox::Question, QObject::tr("TEXORA"),
                    QObject::tr("%1 replaced the baked layers by empty ones.\nBake every source again?").arg(what),
                    QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::Yes);
    // Esc counts as No, so only a pressed Yes starts the bake.
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

bool QtUserPrompts::AskMakeLayout(QWidget* parent, const QString& text)
{
    // Starts without buttons, so that only the two added below appear.
    QMessageBox box(QMessageBox::Warning, QObject::tr("TEXORA"), text, QMessageBox::NoButton, parent);
    QPushButton* make = box.addButton(QObject::tr("Make Texture Layout"), QMessageBox::AcceptRole);
    box.addButton(QMessageBox::Ok);
    box.setDefaultButton(make);
    box.setEscapeButton(QMessageBox::Ok);
    box.exec();
    // A button with its own text has no standard value to compare with exec()'s result, so the
    // clicked button itself is compared. The box owns it, so this has to happen while the box
    // exists.
    return box.clickedButton() == make;
}

void QtUserPrompts::ShowAbout(QWidget* parent, const QString& webAddress)
{
    if (!aboutDialog_)
        aboutDialog_ = new TAboutDialog(parent);
    // Set on each call, because the kept box would otherwise show the address of the last one.
    aboutDialog_->SetWebAddress(webAddress);
    aboutDialog_->exec();
}

bool QtUserPrompts::OpenWebPage(const QString& address)
{
    // fromUserInput also takes an address written without a scheme. True means that the desktop
    // took the request, not that the page has loaded.
    return QDesktopServices::openUrl(QUrl::fromUserInput(address));
}
