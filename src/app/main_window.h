#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QMainWindow>
#include <QStringList>

#include "app/window_actions.h"
#include "session/session.h"
#include "session/settings.h"
#include "session/undo_history.h"
#include "view/view_aids.h"
#include "app/user_prompts.h"

class QSplitter;
class TArrangedPanel;
class TControlPanel;
class TPreviewPanel;
class TPreviewWidget;
class TRecentMenu;
class TStatusPanels;
class TViewInputController;
class TViewPanel;

// TEXORA's main window: the preview panel on the left (TPreviewPanel), the texture view with its
// scroll bars in the middle, the direction buttons, the bake controls and the placement fields
// on the right (TControlPanel), the status bar with the progress bar at the bottom
// (TStatusPanels), and the menus of named actions (TWindowActions: objectName "ActTextureBake"
// and so on; the controls carry the design's names, "SpeedButton7", "Panel3"). The window wires
// the actions and the panels' signals to the session's steps.
//
// Commands change the session's data and raise its deferred-update flags; the window redraws
// the texture view, rebuilds the preview and refreshes its textures, and evaluates every
// action's enable and check rule, when the event loop is about to wait for the next event
// (QAbstractEventDispatcher::aboutToBlock), so any number of changes between two waits costs
// one redraw. Its input controller sees every key and wheel turn over it before the control
// under the focus or the pointer does.
//
// While a load or a bake runs (the progress bar moves and messages are pumped), every command
// that would change the object, the textures, the sources or the sizes is disabled and ignored,
// and a request to close the window is kept until the work has ended; Esc or the Cancel button
// beside the progress bar stops the work at its next step and puts back what it had changed.
//
// Every command that changes a placement, a source, a layer or the object keeps an undo step in
// the session's TUndoHistory (Edit > Undo and Redo). Closing with work that has changed since the
// last texture save asks whether to save it first; closing, Open Object and Open Project ask the
// same of a project with unsaved changes (ProjectChanged).
class TMainWindow final : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kDesignWidth = 1008;
    static constexpr int kDesignHeight = 541; // the client area under the menu bar

    // The creation sequence: loads the settings from store, opens the object named by the first
    // of arguments (the program's arguments after its name) or builds the default sphere, and
    // fills the controls. Messages go through prompts, which must outlive the window; store is
    // used here and in the destructor.
    TMainWindow(UserPrompts& prompts, SettingsStore& store, const QStringList& arguments, QWidget* parent = nullptr);
    // Saves the settings (Maximized Window from the window's state now), then frees the objects
    // and the textures.
    ~TMainWindow() override;

    TSession& Session() { return session_; }
    const TSession& Session() const { return session_; }
    const TUndoHistory& UndoHistory() const { return undo_; }
    // True when closing now would lose work that has not been saved.
    bool UnsavedWork() const;
    // Stops the running load or bake at its next progress step; nothing when none runs.
    void CancelWork();
    // True while a load or a bake runs.
    bool Busy() const { return busy_; }
    int ViewRedrawCount() const { return viewRedraws_; }
    const TViewLayout& ViewLayout() const { return viewLayout_; }
    TPreviewWidget* Preview() const { return preview_; }
    TViewPanel* ViewPanel() const { return viewPanel_; }
    TControlPanel* ControlPanel() const { return rightPanel_; }
    const TViewInputController& Input() const { return *input_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Building the window.
    void CreateMenus();
    void ConnectControls();
    void Start(const QStringList& arguments);

    // Window-side operations the commands use.
    void UpdateStatusBar();
    // The Distance field, the From the Photo box and the status bar's note show the current
    // source's camera.
    void ShowSourceDistance();
    void ShowModeGroup();
    void RedrawView();
    // Pans or zooms the view out when a handle of the current frame lies outside it; the view is
    // then drawn at the next idle moment.
    void BringFrameIntoView();
    void SyncScrollBars();
    void ShowSaveNotices();
    // A warning box now, or once the window is first shown.
    void ShowWarningWhenShown(const QString& text);
    void ApplyResizeRule(QSize clientSize);

    // Idle processing and the action rules.
    void OnIdle();
    void UpdateActions();

    // Long operations: busy, controls off, then back; a close asked for meanwhile follows.
    // False when the work failed (its error shown) or was cancelled (cancelled then true).
    template <class Work> bool RunLong(Work&& work, bool* cancelled = nullptr);
    // A long command that keeps an undo step: a cancelled run puts before back. A mergeKey joins
    // the step to the newest one of the same key (TUndoHistory::Push).
    template <class Work>
    bool RunLongStep(const char* label, TUndoSnapshot before, Work&& work, std::string mergeKey = {});
    // Runs a command step that keeps an undo step; an error leaves the session as it was.
    template <class Step>
    bool GuardedStep(const char* label, TUndoSnapshot before, Step&& step, std::string mergeKey = {});
    void PushStep(const char* label, TUndoSnapshot before, std::string mergeKey = {});
    // Runs a command step; an error it raises ends it and is shown in an error box.
    template <class Step> bool Guarded(Step&& step);

    // Commands; each is connected so that it does nothing while a load or a bake runs.
    void UndoRedoCommand(bool (TUndoHistory::*step)(TSession&));
    // After an undo or a redo: the controls show the session again.
    void ShowRestoredState();
    void UpdateTitle();
    void UpdateUndoNote();
    // layout given: the file opened again at the refusal box's offer, without asking about the
    // project again; else as Settings.Layout says.
    void OpenObjectFile(const QString& path, std::optional<TLayoutMode> layout = std::nullopt);
    // The box of a refused object offering a new layout; taken, the file opens again with one.
    void OfferLayout(const QString& path, const QString& text);
    // File > Open Project: after the project question, opens the project (OpenProject) and
    // starts the undo history anew; problems are shown in one warning box.
    void OpenProjectFile(const QString& path);
    // File > Save Project; true when the project was written.
    bool SaveProjectCommand();
    // Asks whether to save the project when it has unsaved changes (ProjectChanged) before
    // they would be lost; true when the command may go on.
    bool SettleProjectChanges(const QString& before);
    void OpenSourceFile(const QString& path);
    void TextureOpenCommand();
    // The file name chosen in a save dialog (SaveTargetPath), the dialog opened where the last
    // save of that kind went, with its filter; the folder and filter chosen are kept for the next.
    std::optional<std::string> AskSavePath(const QString& title, const char* filter, TSaveKind kind);
    // True when the textures were written.
    bool TextureSaveCommand();
    // Writes the object as shown with its textures (ObjectExport); not an undo step.
    void ExportObjectCommand();
    // Bakes the current source's layer outside Shadow mode (shadow false), the shadow layer in
    // it; nothing in the other mode.
    void BakeCommand(bool shadow);
    // Bake All as one undo step; a cancel puts every layer back.
    void BakeAllCommand();
    // After a command that replaced textures holding paint (painted: what they held before),
    // asks whether to bake all again and does so; a cancelled or failed bake leaves the layers
    // empty as the command left them. what names the command in the question.
    void OfferBakeAll(bool painted, const QString& what);
    void TextureSizeCommand(int width);
    void SourceSaveCommand();
    // Align to Outline (all false) or Align All: one undo step when a placement changed; the
    // pictures whose outline could not be found are named in an error box.
    void AlignCommand(bool all);

    UserPrompts& prompts_;
    SettingsStore& store_;
    TSession session_;

    TUndoHistory undo_;
    bool busy_ = false;
    bool closePending_ = false;
    bool inIdle_ = false;
    bool askBeforeOverwrite_ = false;
    int viewRedraws_ = 0;
    TViewLayout viewLayout_;
    TViewAidCache viewAids_; // what the lining-up aids keep between drawings
    std::string settingsReport_;
    // A file refused at start-up that a new layout would open, and the refusal: offered once the
    // window is shown, as Open Object offers it.
    QString layoutOfferPath_;
    QString layoutOfferText_;
    TViewInputController* input_ = nullptr; // the mouse, the keys and the wheel

    TWindowActions act_;
    TRecentMenu* recentMenu_ = nullptr;

    // Controls.
    TArrangedPanel* client_ = nullptr;
    QSplitter* splitter_ = nullptr;
    TPreviewPanel* leftPanel_ = nullptr;
    TControlPanel* rightPanel_ = nullptr;
    TViewPanel* viewPanel_ = nullptr;
    TPreviewWidget* preview_ = nullptr;
    TStatusPanels* status_ = nullptr;
};
