#pragma once

#include <optional>

#include <QPointer>
#include <QString>
#include <QStringList>

#include "object/object_model.h"
#include "session/recent_files.h"

class QFileDialog;
class QWidget;
class TAboutDialog;
class TTextureDialog;

// Every question and message the window puts to the user, behind one interface so that tests
// can answer in place of the user instead of blocking on a modal dialog. Filters come in the
// form "Description|patterns|Description|patterns", patterns separated by ";".
class UserPrompts {
public:
    struct TSaveAnswer {
        QString FileName;
        int FilterIndex = 1; // the filter entry chosen, counted from 1
    };

    enum class TCloseAnswer {
        Save,
        Discard,
        Cancel
    };

    virtual ~UserPrompts() = default;

    // The file chosen in the open dialog, or an empty text when the user cancelled.
    virtual QString AskOpenFileName(QWidget* parent, const QString& title, const QString& filter) = 0;
    // The name typed or chosen in the save dialog and its filter entry; nullopt when cancelled.
    // confirmOverwrite: the dialog asks before an existing file is chosen. The dialog opens in
    // start's folder when it has one (else where it was) with start's filter entry (0: the first).
    virtual std::optional<TSaveAnswer> AskSaveFileName(QWidget* parent, const QString& title, const QString& filter,
                                                       bool confirmOverwrite, const TSaveDialogStart& start = {}) = 0;
    // A warning box with one OK button; lines may be separated by CR LF.
    virtual void ShowWarning(QWidget* parent, const QString& text) = 0;
    virtual void ShowError(QWidget* parent, const QString& text) = 0;
    // The texture dialog: true when confirmed, with part and layer changed as chosen; on any
    // other ending both are left as they were.
    virtual bool ChooseTextureTarget(QWidget* parent, const TOBJStates& object, int& part, int& layer) = 0;
    // Text about the undo history's memory that the texture dialog shows from now on.
    virtual void SetUndoMemoryText(const QString& text) { (void)text; }
    // "Save the textures before closing?" with Save, Discard and Cancel.
    virtual TCloseAnswer AskSaveBeforeClose(QWidget* parent) = 0;
    // "The project has changes that are not saved. Save the project before <before>?" with Save,
    // Discard and Cancel; before says what would lose them ("closing").
    virtual TCloseAnswer AskSaveProject(QWidget* parent, const QString& before) = 0;
    // After a command that replaced the textures (what names it): "Bake all again?"; true for Yes.
    virtual bool AskBakeAllAgain(QWidget* parent, const QString& what) = 0;
    // The warning of an object refused for want of texture coordinates (text), with the offer to
    // open it with a new texture layout: true when taken.
    virtual bool AskMakeLayout(QWidget* parent, const QString& text) = 0;
    virtual void ShowAbout(QWidget* parent, const QString& webAddress) = 0;
    // Asks the desktop to show the page in the default browser; false when it refused.
    virtual bool OpenWebPage(const QString& address) = 0;
};

// "Desc|*.a;*.b|Other|*.c" as Qt's name filters: "Desc (*.a *.b)", "Other (*.c)". A description
// without patterns is left out.
QStringList QtNameFilters(const QString& filter);

// The prompts of the real program: Qt's file dialogs (one open and one save dialog, kept, so that
// they remember their folder), message boxes, the texture dialog, the About box and
// QDesktopServices.
class QtUserPrompts final : public UserPrompts {
public:
    QtUserPrompts();
    ~QtUserPrompts() override;
    QtUserPrompts(const QtUserPrompts&) = delete;
    QtUserPrompts& operator=(const QtUserPrompts&) = delete;

    // The texture dialog and the About box, created once after the main window, centred on it.
    void CreateDialogs(QWidget* mainWindow);

    QString AskOpenFileName(QWidget* parent, const QString& title, const QString& filter) override;
    std::optional<TSaveAnswer> AskSaveFileName(QWidget* parent, const QString& title, const QString& filter,
                                               bool confirmOverwrite, const TSaveDialogStart& start) override;
    void ShowWarning(QWidget* parent, const QString& text) override;
    void ShowError(QWidget* parent, const QString& text) override;
    bool ChooseTextureTarget(QWidget* parent, const TOBJStates& object, int& part, int& layer) override;
    void SetUndoMemoryText(const QString& text) override { undoMemoryText_ = text; }
    TCloseAnswer AskSaveBeforeClose(QWidget* parent) override;
    TCloseAnswer AskSaveProject(QWidget* parent, const QString& before) override;
    bool AskBakeAllAgain(QWidget* parent, const QString& what) override;
    bool AskMakeLayout(QWidget* parent, const QString& text) override;
    void ShowAbout(QWidget* parent, const QString& webAddress) override;
    bool OpenWebPage(const QString& address) override;

private:
    QFileDialog& Dialog(QPointer<QFileDialog>& dialog, QWidget* parent);

    // Owned by their parent window; a dialog whose window has gone is made again when needed.
    QPointer<QFileDialog> openDialog_;
    QPointer<QFileDialog> saveDialog_;
    QPointer<TTextureDialog> textureDialog_;
    QPointer<TAboutDialog> aboutDialog_;
    QString undoMemoryText_;
};
