/*
 * Turns the user's actions into operations on one session and shows what came of them. A command
 * captures a snapshot of what it is about to change, does its work, hands the snapshot to the undo
 * history and refreshes the controls. Short commands run through GuardedStep or Guarded; loads,
 * bakes and alignments run through RunLong, which keeps busy_ raised meanwhile. Drawing is largely
 * left to flags in session_.Work, which OnIdle passes on when the event loop is about to wait. The
 * constructor builds and connects the widgets before Start loads the settings and the first
 * object.
 */
#include "app/main_window.h"

#include <new>
#include <sstream>

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>

#include "app/busy_guard.h"
#include "app/button_pictures.h"
#include "app/control_panel.h"
#include "app/preview_panel.h"
#include "app/preview_widget.h"
#include "app/progress_bar_reporter.h"
#include "app/recent_menu.h"
#include "app/status_panels.h"
#include "app/texture_view_painter.h"
#include "app/texture_view_widget.h"
#include "app/view_input_controller.h"
#include "app/window_style.h"
#include "base/file_names.h"
#include "session/last_save_folder.h"
#include "session/project_session.h"
#include "session/recent_files.h"
#include "session/settings.h"

namespace {

// A filter is a row of caption and pattern pairs split by '|', with ';' between the patterns of
// one pair. AskSavePath passes the index of the chosen pair on to SaveTargetPath, so inserting or
// moving a pair in a texture, source or export filter changes what an index means there.
const char* const kProjectFilter = "TEXORA Project|*.texora";
const char* const kObjectFilter =
    "All File|*.tga;*.bmp;*.jpg;*.png;*.obj;*.dae;*.gltf;*.glb;*.ply;*.stl;*.fbx;*.3ds;*.x3d;*.3mf|BMP File|*.bmp|"
    "TGA File|*.tga|JPEG File|*.jpg|PNG File|*.png|OBJ File|*.obj|MIREL Collada File|*.dae|"
    "glTF File|*.gltf;*.glb|PLY File|*.ply|STL File|*.stl|FBX File|*.fbx|3DS File|*.3ds|X3D File|*.x3d|"
    "3MF File|*.3mf";
const char* const kImageFilter = "All File|*.tga;*.bmp;*.jpg;*.png;*.psd|BMP File|*.bmp|TGA File|*.tga|"
                                 "JPEG File|*.jpg|PNG File|*.png|Photoshop PSD File|*.psd";
const char* const kTextureSaveFilter = "PNG File|*.png|TGA File|*.tga|PSD File|*.psd";
const char* const kSourceSaveFilter = "PNG File|*.png|TGA File|*.tga";
const char* const kExportFilter = "Binary glTF|*.glb|glTF|*.gltf|Wavefront OBJ|*.obj";

// Serves twice: as the left panel's width at the start and as the bound in ApplyResizeRule, which
// leaves the splitter alone until its computed width is greater.
constexpr int kLeftWidth = 329;

// ToPath and FromPath convert between Qt's strings and the file system's 8-bit encoding. The
// session's messages go through FromPath too, since they can have file names inside them.
std::string ToPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString FromPath(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

} // namespace

// The destructor still uses prompts and store, so both must outlive the window; main declares them
// before it for that order.
TMainWindow::TMainWindow(UserPrompts& prompts, SettingsStore& store, const QStringList& arguments, QWidget* parent)
    : QMainWindow(parent), prompts_(prompts), store_(store)
{
    setObjectName("MainForm");
    // Repeated bakes in the window reuse the depth map and the dilation's copy.
    session_.BakeScratch = std::make_unique<TBakeScratch>();
    setWindowTitle(QStringLiteral("TEXORA"));
    setWindowIcon(ProgramIcon());
    setFont(DesignFont());

    // The actions come first: CreateMenus puts them into the menus, and the control panel below
    // takes its two Bake captions from them.
    act_ = CreateWindowActions(this);
    CreateMenus();

    client_ = new TArrangedPanel(this);
    client_->setObjectName("Client");
    auto* clientLayout = new QHBoxLayout(client_);
    clientLayout->setContentsMargins(0, 0, 0, 0);
    splitter_ = new QSplitter(Qt::Horizontal, client_);
    splitter_->setObjectName("Splitter1");
    splitter_->setHandleWidth(3);
    splitter_->setChildrenCollapsible(false);
    clientLayout->addWidget(splitter_);

    leftPanel_ = new TPreviewPanel(splitter_, session_.Camera);
    preview_ = leftPanel_->Preview();
    auto* rest = new QWidget(splitter_);
    auto* restLayout = new QHBoxLayout(rest);
    restLayout->setContentsMargins(0, 0, 0, 0);
    restLayout->setSpacing(0);
    viewPanel_ = new TViewPanel(rest);
    rightPanel_ = new TControlPanel(this, session_.Settings, act_.TextureBake->text(), act_.TextureShadow->text());
    restLayout->addWidget(viewPanel_, 1);
    restLayout->addWidget(new TPanelScroller(rightPanel_, rest), 0);
    splitter_->addWidget(leftPanel_);
    splitter_->addWidget(rest);
    // Dragging the window wider widens the middle; only the resize rule widens the left panel.
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    // The left panel gets 329 pixels and the handle 3, which leaves kDesignWidth - 332 for the
    // middle and right panels together.
    splitter_->setSizes({kLeftWidth, kDesignWidth - kLeftWidth - splitter_->handleWidth()});
    setCentralWidget(client_);

    status_ = new TStatusPanels(*statusBar());
    // Connects signals of the panels, the recent menu and the status bar, so it can only run once
    // all of these exist.
    ConnectControls();

    resize(kDesignWidth, kDesignHeight + menuBar()->sizeHint().height());
    FitIntoScreen(*this);

    // The callbacks are matched by position. Several take no argument and return nothing, so two
    // of them swapped would still compile and only show as wrong behaviour.
    input_ = new TViewInputController(*this, session_, *viewPanel_, *splitter_, *preview_,
                                      {[this] { return busy_; }, [this] { RedrawView(); }, [this] { SyncScrollBars(); },
                                       [this] { preview_->update(); },
                                       [this](const char* label, TUndoSnapshot before, std::string mergeKey) {
                                           PushStep(label, std::move(before), std::move(mergeKey));
                                       },
                                       [this] { CancelWork(); }});
    input_->Attach();
    // The dispatcher sends aboutToBlock before it waits for new events, so OnIdle runs after the
    // queued ones are handled, and a burst of changes that only raise flags costs one redraw.
    connect(QAbstractEventDispatcher::instance(thread()), &QAbstractEventDispatcher::aboutToBlock, this,
            &TMainWindow::OnIdle);

    // Start already runs loads through RunLong and fills the panels, so every widget and
    // connection has to be in place by now.
    Start(arguments);
}

TMainWindow::~TMainWindow()
{
    // An error box below runs an event loop: no idle step or filter may reach a window going away.
    disconnect(QAbstractEventDispatcher::instance(thread()), nullptr, this, nullptr);
    input_->Detach();
    // The rendering context goes first, and the preview stops reading the session's camera.
    preview_->ReleaseContext();
    // An exception leaving a destructor would end the program, so a failed save becomes an error
    // box. The three calls share one try: when one throws, those after it are skipped.
    try {
        SaveSettings(session_.Settings, store_, isMaximized());
        SaveOptionalSettings(session_.Settings, store_);
        recentMenu_->SaveIfChanged(store_);
    } catch (const std::exception& error) {
        // The box gets no parent, because the window it would stand on is being destroyed.
        prompts_.ShowError(nullptr, QString::fromStdString(error.what()));
    }
    // Closed last, since the saving above still reads session_.Settings.
    CloseSession(session_);
}

// --- Building the window -------------------------------------------------------------------

void TMainWindow::CreateMenus()
{
    QMenu* file = menuBar()->addMenu(tr("&File"));
    file->addAction(act_.FileOpenObject);
    file->addAction(act_.FileOpenProject);
    file->addAction(act_.FileSaveProject);
    file->addAction(act_.FileExportObject);
    recentMenu_ = new TRecentMenu(file);
    file->addMenu(recentMenu_);
    file->addSeparator();
    file->addAction(act_.FileExit);

    menuBar()->addMenu(tr("&Edit"))->addActions({act_.EditUndo, act_.EditRedo});

    QMenu* object = menuBar()->addMenu(tr("&Object"));
    object->addMenu(tr("Layout"))->addActions({act_.ObjectLayout.begin(), act_.ObjectLayout.end()});
    object->addAction(act_.ObjectMakeLayout);

    QMenu* texture = menuBar()->addMenu(tr("&Texture"));
    texture->addActions({act_.TextureReset, act_.TextureOpen, act_.TextureSave});
    texture->addSeparator();
    texture->addActions({act_.TextureGrid, act_.TextureFullBright});
    texture->addMenu(tr("Size"))->addActions({act_.TextureSize.begin(), act_.TextureSize.end()});
    texture->addMenu(tr("Resolution"))->addActions({act_.TextureResolution.begin(), act_.TextureResolution.end()});
    texture->addSeparator();
    texture->addActions({act_.TextureBlend, act_.TextureMatchColours, act_.TextureSourceAlpha, act_.TextureFillUnseen,
                         act_.TextureEvenLighting, act_.TextureDropHighlights});
    texture->addSeparator();
    texture->addActions({act_.TextureBake, act_.TextureShadow, act_.TextureBakeAll});

    QMenu* source = menuBar()->addMenu(tr("&Source"));
    source->addActions({act_.SourceReset, act_.SourceResetAll, act_.SourceOpen, act_.SourceSave});
    source->addSeparator();
    source->addActions({act_.SourceFlip.begin(), act_.SourceFlip.end()});
    source->addSeparator();
    source->addActions(
        {act_.SourceAlign, act_.SourceAlignAll, act_.SourceAlignKeepAspect, act_.SourceAlignRefinesDistance});
    source->addSeparator();
    source->addAction(act_.SourceAids);

    menuBar()->addMenu(tr("&Help"))->addActions({act_.HelpAbout, act_.HelpWeb});
}

void TMainWindow::ConnectControls()
{
    // Every command but the ones that only look (About, the web site, the view's reset) waits
    // for a running load or bake to end; Exit asks to close, which waits as well.
    const auto command = [this](auto* sender, auto signal, auto step) {
        // The wrapper is given the address of busy_, not its value, so it can look at the flag
        // when the signal arrives rather than when the connection is made.
        connect(sender, signal, this, TWhenFree<decltype(step)>{&busy_, step});
    };
    const auto trigger = [&](QAction* action, auto step) { command(action, &QAction::triggered, step); };
    trigger(act_.FileOpenObject, [this] {
        const QString path = prompts_.AskOpenFileName(this, tr("Load Object File / Sculpted Prim File"), kObjectFilter);
        if (!path.isEmpty())
            OpenObjectFile(path);
    });
    trigger(act_.FileOpenProject, [this] {
        const QString path = prompts_.AskOpenFileName(this, tr("Open Project"), kProjectFilter);
        if (!path.isEmpty())
            OpenProjectFile(path);
    });
    trigger(act_.FileSaveProject, [this] { SaveProjectCommand(); });
    trigger(act_.FileExportObject, [this] { ExportObjectCommand(); });
    command(recentMenu_, &TRecentMenu::Chosen, [this](const QString& path) {
        if (QFileInfo(path).isFile())
            return IsProjectFile(ToPath(path)) ? OpenProjectFile(path) : OpenObjectFile(path);
        recentMenu_->Forget(path);
        prompts_.ShowWarning(this, tr("%1 no longer exists; it is taken off the recent objects.").arg(path));
    });
    connect(act_.FileExit, &QAction::triggered, this, &QWidget::close);
    trigger(act_.EditUndo, [this] { UndoRedoCommand(&TUndoHistory::Undo); });
    trigger(act_.EditRedo, [this] { UndoRedoCommand(&TUndoHistory::Redo); });
    trigger(act_.TextureReset, [this] {
        // The snapshot is an argument and is therefore taken before GuardedStep runs the step. The
        // other commands with an undo step rely on the same order; a capture made inside the step
        // could already hold the changed state.
        GuardedStep("Reset Texture", CaptureAllLayers(session_), [this] { TextureReset(session_); });
        UpdateStatusBar();
    });
    trigger(act_.TextureOpen, [this] { TextureOpenCommand(); });
    trigger(act_.TextureSave, [this] { TextureSaveCommand(); });
    // The grid and full bright switches run without a snapshot, so they leave no step in the undo
    // history.
    trigger(act_.TextureGrid, [this] { TextureGrid(session_); });
    trigger(act_.TextureFullBright, [this] { TextureFullBright(session_); });
    using TSeamStep = void (*)(TSession&, bool);
    struct TSeamSwitch {
        QAction* Action;
        TSeamStep Step;
        const char* Label;
    };
    const TSeamSwitch seamSteps[] = {{act_.TextureBlend, &TextureBlend, "Blend Directions"},
                                     {act_.TextureMatchColours, &TextureMatchColours, "Match Colours"},
                                     {act_.TextureSourceAlpha, &TextureSourceAlpha, "Use Source Alpha"},
                                     {act_.TextureFillUnseen, &TextureFillUnseen, "Fill Unseen"},
                                     {act_.TextureEvenLighting, &TextureEvenLighting, "Even Out Lighting"},
                                     {act_.TextureDropHighlights, &TextureDropHighlights, "Drop Highlights"}};
    // step and label are copied into the handler because seam refers to a local array that is gone
    // by the time the action is triggered. The bool is the action's new checked state.
    for (const TSeamSwitch& seam : seamSteps)
        trigger(seam.Action, [this, step = seam.Step, label = seam.Label](bool on) {
            GuardedStep(label, CaptureBlendSwitches(session_), [&] { step(session_, on); });
        });
    // The Size and Resolution actions at index i both stand for kTextureWidths[i], so the three
    // arrays must keep the same order. A new size is an undo step and may offer a bake; a new
    // resolution does neither.
    for (std::size_t i = 0; i < kTextureWidths.size(); ++i) {
        const int width = kTextureWidths[i];
        trigger(act_.TextureSize[i], [this, width] { TextureSizeCommand(width); });
        trigger(act_.TextureResolution[i], [this, width] {
            TextureResolution(session_, width);
            UpdateStatusBar();
        });
    }
    trigger(act_.TextureBake, [this] { BakeCommand(false); });
    trigger(act_.TextureShadow, [this] { BakeCommand(true); });
    trigger(act_.TextureBakeAll, [this] { BakeAllCommand(); });
    trigger(act_.SourceReset, [this] {
        if (GuardedStep("Reset Source", CaptureSource(session_, session_.Settings.SoDir),
                        [this] { SourceReset(session_); }))
            BringFrameIntoView();
        UpdateStatusBar();
    });
    trigger(act_.SourceResetAll, [this] {
        GuardedStep("Reset All Sources", CaptureAllSources(session_), [this] { SourceResetAll(session_); });
        UpdateStatusBar();
    });
    trigger(act_.SourceOpen, [this] {
        if (session_.State.ShadowMode)
            return;
        const QString path = prompts_.AskOpenFileName(this, tr("Load Source Texture"), kImageFilter);
        if (!path.isEmpty())
            OpenSourceFile(path);
    });
    trigger(act_.SourceSave, [this] { SourceSaveCommand(); });
    // One number picks the label, the action and the operation inside SourceFlip, so a change of
    // order in one of them has to be made in all three.
    const char* flipLabels[] = {"Rotate Source", "Flip Source Horizontally", "Flip Source Vertically"};
    for (int tag = 0; tag < 3; ++tag)
        trigger(act_.SourceFlip[std::size_t(tag)], [this, tag, label = flipLabels[tag]] {
            if (!session_.State.ShadowMode && !CurrentSourceEmpty(session_))
                GuardedStep(label, CaptureSource(session_, session_.Settings.SoDir),
                            [&] { SourceFlip(session_, tag); });
        });
    // The layout's number travels in the action's data. Choosing one only stores it in the
    // settings; the object on the screen is not touched here.
    for (QAction* action : act_.ObjectLayout)
        trigger(action, [this, action] {
            session_.Settings.Layout = action->data().toInt();
            UpdateActions();
        });
    trigger(act_.ObjectMakeLayout, [this] {
        if (RunLongStep("Make Texture Layout", CaptureObject(session_), [&] { MakeObjectLayout(session_); }))
            UpdateStatusBar();
    });
    trigger(act_.SourceAlign, [this] { AlignCommand(false); });
    trigger(act_.SourceAlignAll, [this] { AlignCommand(true); });
    trigger(act_.SourceAlignKeepAspect, [this](bool on) {
        session_.Settings.AlignKeepAspect = on;
        UpdateActions();
    });
    trigger(act_.SourceAlignRefinesDistance, [this](bool on) {
        session_.Settings.AlignRefinesDistance = on;
        UpdateActions();
    });
    connect(act_.HelpAbout, &QAction::triggered, this,
            [this] { prompts_.ShowAbout(this, QString::fromStdString(session_.Settings.WebSite)); });
    connect(act_.HelpWeb, &QAction::triggered, this, [this] {
        const QString address = QString::fromStdString(session_.Settings.WebSite);
        if (!prompts_.OpenWebPage(address))
            prompts_.ShowError(this, tr("The web page %1 could not be opened.").arg(address));
    });
    connect(act_.Pop1ResetPosition, &QAction::triggered, this, [this] {
        ResetPan(session_.View);
        RedrawView();
    });
    connect(act_.Pop1ResetZoom, &QAction::triggered, this, [this] {
        ResetZoom(session_.View, session_.Settings.EditScaleMin);
        RedrawView();
    });
    // Unlike triggered, toggled is also sent when code sets the check mark. The comparison ends
    // such a call early, so only a real change of the setting redraws the view.
    connect(act_.SourceAids, &QAction::toggled, this, [this](bool on) {
        if (on == session_.Settings.LiningUpAids)
            return;
        session_.Settings.LiningUpAids = on;
        RedrawView();
    });
    // The menu action and the panel's box share this handler, so both make the same undo step.
    // PushStep then runs UpdateActions, which copies the action's state into the box.
    const auto layerVisible = [this](bool visible) {
        GuardedStep(visible ? "Show Layer" : "Hide Layer", CaptureVisibility(session_, CurrentLayer(session_)),
                    [&] { SetLayerVisible(session_, visible); });
    };
    trigger(act_.LayerVisible, layerVisible);

    command(rightPanel_, &TControlPanel::LayerVisibleClicked, layerVisible);
    command(rightPanel_, &TControlPanel::DirectionClicked, [this](int tag) {
        // Shadow leaves SoDir and the highlight on the last direction.
        if (tag == kShadowTag) {
            EnterShadowMode(session_);
        } else {
            SelectSource(session_, tag);
            rightPanel_->ShowDirection(tag);
            UpdateStatusBar();
        }
        // Outside Shadow mode ShowModeGroup draws the view at once. If BringFrameIntoView then has
        // to move it, the view is marked dirty and drawn again at the next idle step.
        ShowModeGroup();
        if (!session_.State.ShadowMode)
            BringFrameIntoView();
    });
    command(rightPanel_, &TControlPanel::BakeClicked, [this] { BakeCommand(session_.State.ShadowMode); });
    command(rightPanel_, &TControlPanel::PlacementEdited, [this] {
        TSourcePlacement typed = rightPanel_->TypedPlacement();
        // The fields hold the plane's rectangle only; the camera distance stays as it was.
        typed.Distance = CurrentPlacement(session_).Distance;
        // Unchanged values push no step. The key carries the direction, as in "placement2", so
        // changes to one source can join into one undo step while those to another source start a
        // new one.
        if (!(typed == CurrentPlacement(session_)))
            GuardedStep(
                "Placement", CapturePlacement(session_, session_.Settings.SoDir),
                [&] { SetCurrentPlacement(session_, typed); }, "placement" + std::to_string(session_.Settings.SoDir));
        // In this order one redraw is enough: BringFrameIntoView may raise ViewDirty and
        // RedrawView lowers it. RedrawView also writes the session's placement back into the
        // fields, which takes back a value the step refused.
        BringFrameIntoView();
        RedrawView();
    });
    command(rightPanel_, &TControlPanel::DistanceEdited, [this](double distance) {
        const int d = session_.Settings.SoDir;
        if (!session_.State.ShadowMode && distance != CurrentPlacement(session_).Distance)
            GuardedStep("Camera Distance", CapturePlacement(session_, d),
                        [&] { SetSourceDistance(session_, d, distance); });
        // A refused distance is taken back in the field too.
        ShowSourceDistance();
    });
    command(rightPanel_, &TControlPanel::FromPhotoClicked, [this](bool on) {
        const int d = session_.Settings.SoDir;
        if (!session_.State.ShadowMode)
            GuardedStep(on ? "Distance From Photo" : "Distance Not From Photo", CapturePlacement(session_, d),
                        [&] { SetSourceDistanceFromPhoto(session_, d, on); });
        // Shows the session's state again even when nothing was done, so a click in Shadow mode or
        // a failed step does not leave the box with a wrong check mark.
        ShowSourceDistance();
    });
    connect(rightPanel_, &TControlPanel::BlendShapeChanged, this,
            [this](double limit, double sharpness) { TextureBlendShape(session_, limit, sharpness); });
    command(leftPanel_, &TPreviewPanel::LightClicked, [this] {
        LightFromCamera(session_.Camera);
        preview_->CameraChanged();
    });
    command(leftPanel_, &TPreviewPanel::RotationEdited, [this](int axis, double value) {
        // Typing a number or holding a spin button is one step until the field is left.
        GuardedStep(
            "Rotate Object", CaptureRotation(session_), [&] { SetRotation(session_, axis, value); },
            "rotation" + std::to_string(axis));
    });
    // Leaving a field ends its undo step: the next change there is a step of its own.
    connect(leftPanel_, &TPreviewPanel::RotationFieldLeft, this, [this] { undo_.BreakMerge(); });
    connect(rightPanel_, &TControlPanel::PlacementFieldLeft, this, [this] { undo_.BreakMerge(); });

    for (QScrollBar* bar : {viewPanel_->HorizontalBar(), viewPanel_->VerticalBar()}) {
        bar->setContextMenuPolicy(Qt::ActionsContextMenu);
        bar->addAction(act_.Pop1ResetPosition);
        bar->addAction(act_.Pop1ResetZoom);
    }
    connect(viewPanel_, &TViewPanel::Resized, this, [this] { RedrawView(); });
    connect(viewPanel_, &TViewPanel::Scrolled, this, [this](TViewAxis axis, int position) {
        // The bar has already moved, so only the pan has to follow it; SyncScrollBars is for the
        // opposite way, when the pan changes first.
        ScrollToPan(session_.View, axis, position);
        RedrawView();
    });
    command(viewPanel_, &TViewPanel::FileDropped, [this](const QString& path) { OpenSourceFile(path); });
    command(preview_, &TPreviewWidget::FileDropped, [this](const QString& path) { OpenObjectFile(path); });
    connect(client_, &TArrangedPanel::Resized, this, &TMainWindow::ApplyResizeRule);
    connect(status_, &TStatusPanels::CancelClicked, this, &TMainWindow::CancelWork);
}

// Brings up the state the user begins with: settings, then the object, then the controls, then an
// empty undo history. Problems with the settings do not stop it; their texts are gathered and
// shown once the window is visible.
void TMainWindow::Start(const QStringList& arguments)
{
    TSettings& settings = session_.Settings;
    std::ostringstream report;
    // An exception in one of these calls skips those after it, and its text joins the report like
    // the lesser complaints the loaders write there.
    try {
        LoadSettings(settings, store_, report);
        LoadThreadsSetting(settings, store_);
        LoadOptionalSettings(settings, store_, report);
    } catch (const std::exception& error) {
        report << error.what() << "\n";
    }
    recentMenu_->Load(store_, report);
    // Assigned before the first ShowWarningWhenShown, which appends to the same string while the
    // window is hidden; a warning added earlier would be overwritten here.
    settingsReport_ = report.str();
    // A several-part save that the last run did not survive is finished or undone first.
    const std::string recovered = RecoverLastSaveFolder(store_);
    if (!recovered.empty())
        ShowWarningWhenShown(FromPath(recovered));

    ResetPan(session_.View);
    ResetZoom(session_.View, settings.EditScaleMin);

    const QString first = arguments.isEmpty() ? QString() : arguments.constFirst();
    const QFileInfo firstFile(first);
    // A project opens once the window stands as it would without it.
    const bool firstProject = firstFile.isFile() && IsProjectFile(ToPath(first));
    // Without an argument the sphere is built silently. A file that is no project is opened as an
    // object, a project waits behind the sphere until the end of Start, and a folder or missing
    // file gives the sphere and a warning.
    if (!first.isEmpty() && firstFile.exists() && !firstFile.isDir() && !firstProject) {
        OpenObjectFile(first);
    } else {
        if (!first.isEmpty() && !firstProject)
            ShowWarningWhenShown(
                tr("%1 is not a file that can be opened; the default sphere is shown instead.").arg(first));
        RunLong([this] { BuildStartObject(session_, status_->Progress()); });
    }
    // A start-up load cancelled or failed leaves no object: the sphere stands in.
    if (session_.Work.LoadedObject.Parts.empty())
        RunLong([this] { BuildStartObject(session_, status_->Progress()); });
    PlaceLoadedObject(session_);

    // ApplyOverwriteOption: the save dialogs ask before replacing a file only when saves replace.
    askBeforeOverwrite_ = settings.FileOverWrite;
    if (settings.MaximizedWindow)
        setWindowState(windowState() | Qt::WindowMaximized);
    ShowModeGroup();
    status_->Place();
    UpdateStatusBar();
    rightPanel_->ShowDirection(settings.SoDir);

    // The controls take the settings; a changed value runs its handler as a user's change would.
    leftPanel_->ShowRotation({settings.RotateX, settings.RotateY, settings.RotateZ}, true);
    // Filling the controls can run handlers that push undo steps, as a changed rotation does, so
    // the history is cleared only after this.
    rightPanel_->ShowSettings();

    SyncScrollBars();
    session_.Work.MeshDirty = true;
    LightFromCamera(session_.Camera);
    // What start-up did is where the user begins: nothing to undo, nothing unsaved.
    undo_.Clear();
    undo_.MarkSaved();
    UpdateUndoNote();
    UpdateTitle();
    UpdateActions();
    if (firstProject)
        OpenProjectFile(first);
}

// --- Window-side operations ----------------------------------------------------------------

void TMainWindow::UpdateStatusBar()
{
    const std::array<std::string, 4> texts = StatusTexts(session_);
    const std::string note = PhotoDistanceNote(session_);
    // The photo note joins the third text after a comma; without a note that text stands alone.
    const QString source = FromPath(texts[2]) + (note.empty() ? QString() : QStringLiteral(", ") + FromPath(note));
    status_->ShowTexts({FromPath(texts[0]), FromPath(texts[1]), source, FromPath(texts[3])});
}

void TMainWindow::ShowSourceDistance()
{
    const int d = session_.Settings.SoDir;
    // A focal length of 0 counts as none. The check for an empty source comes first, so a length
    // still stored for a direction without a picture does not enable the box.
    const bool lens = !CurrentSourceEmpty(session_) && session_.Sources.SourceCameras[std::size_t(d)].FocalLength35 > 0;
    rightPanel_->ShowDistance(CurrentPlacement(session_).Distance,
                              SourceDistanceRange(session_.Work.CurrentObject, d).Min,
                              DistanceFollowsPhoto(session_, d), lens);
    UpdateStatusBar();
}

void TMainWindow::ShowModeGroup()
{
    rightPanel_->ShowMode(session_.State.ShadowMode);
    if (!session_.State.ShadowMode)
        RedrawView();
}

// Draws the view straight away and then brings the placement and distance fields in line with the
// session, so callers need not refresh those themselves. ViewDirty is lowered before the drawing,
// which lets a request raised meanwhile survive until the next idle step.
void TMainWindow::RedrawView()
{
    session_.Work.ViewDirty = false;
    // Every change to the object's shape or turn raises MeshDirty until the preview is rebuilt.
    if (session_.Work.MeshDirty)
        viewAids_.ObjectChanged();
    TTextureViewImage* image = viewPanel_->Image();
    // A null pointer leaves the lining-up aids out. ObjectChanged above is called whether they are
    // on or off, so aids switched on later are not taken from an earlier shape.
    DrawTextureView(image->Surface(), image->width(), image->height(), session_.View, session_.Work.CurrentObject,
                    session_.Settings.SoDir, session_.Sources, &viewLayout_,
                    session_.Settings.LiningUpAids ? &viewAids_ : nullptr, ViewColours(palette()));
    image->update();
    ++viewRedraws_;
    rightPanel_->ShowPlacement(CurrentPlacement(session_));
    ShowSourceDistance();
}

// The leading :: calls the free function; without it the name would find this method again. When
// that function returns false, the scroll bars and the view stay as they are. Otherwise the redraw
// is only requested, and a caller that needs it now calls RedrawView afterwards.
void TMainWindow::BringFrameIntoView()
{
    const TTextureViewImage* image = viewPanel_->Image();
    if (!::BringFrameIntoView(session_.View, ZoomLimits(session_.Settings), image->width(), image->height(),
                              CurrentPlacement(session_)))
        return;
    SyncScrollBars();
    session_.Work.ViewDirty = true;
}

void TMainWindow::SyncScrollBars() { viewPanel_->ShowScroll(PanToScroll(session_.View)); }

void TMainWindow::ShowSaveNotices()
{
    const std::string notices = TakeSaveNotices(session_.State);
    if (!notices.empty())
        prompts_.ShowWarning(this, FromPath(notices));
}

// With a client area of 1400 x 800 and a right panel of 137, w is 1400 - 800 - 137 = 463. That is
// above 329, so the splitter gets 463 and 1400 - 463 - 3 = 934, of which the middle keeps 797,
// close to the height of 800. At 1200 x 800 w is 263 and the splitter is left alone.
void TMainWindow::ApplyResizeRule(QSize clientSize)
{
    // Keeps the middle panel about square: the left panel takes what the view's height leaves.
    // The middle panel is as high as the client area; its own size may not be laid out yet.
    const int w = clientSize.width() - clientSize.height() - rightPanel_->width();
    if (w > kLeftWidth) {
        const int rest = std::max(0, clientSize.width() - w - splitter_->handleWidth());
        splitter_->setSizes({w, rest});
    }
    RedrawView();
}

// --- Idle processing -----------------------------------------------------------------------

void TMainWindow::OnIdle()
{
    // A load or a bake pumps messages without waiting, so this runs between commands only; the
    // guard covers modal loops opened meanwhile.
    if (busy_ || inIdle_)
        return;
    inIdle_ = true;
    // RunIdle gets the work flags and three callbacks by position: draw the view, rebuild the
    // preview's scene from the current object, and refresh its textures. Commands can therefore
    // raise a flag and leave the drawing to this place.
    RunIdle(session_.Work, {[this] { RedrawView(); }, [this] { preview_->BuildScene(session_.Work.CurrentObject); },
                            [this] {
                                const TParallel parallel = SessionParallel(session_);
                                preview_->RefreshTextures(session_.Textures, TextureComposeOptions(session_, parallel),
                                                          session_.Settings.FullBright, parallel);
                            }});
    // Runs at each idle step, so menu and panel states catch up even after a command that did not
    // refresh them itself.
    UpdateActions();
    inIdle_ = false;
}

void TMainWindow::UpdateActions()
{
    // Has to come first: the last line copies the checked and enabled state of LayerVisible into
    // the panel's box, and that state must already be the new one.
    UpdateWindowActions(act_, session_, undo_, busy_);
    rightPanel_->SetBlendEnabled(!busy_);
    rightPanel_->ShowLayerVisible(act_.LayerVisible->isChecked(), act_.LayerVisible->isEnabled());
}

// --- Long operations and errors ------------------------------------------------------------

template <class Work> bool TMainWindow::RunLong(Work&& work, bool* cancelled)
{
    // Runs work with the other commands held back and returns true only when it ended normally. A
    // failure is shown by Guarded and gives false; a cancel also gives false and is told apart
    // through cancelled. Nothing is put back here: restoring the session after a cancel is the
    // caller's part.
    busy_ = true;
    status_->BeginWork();
    // The right panel changes directions, layers, bake settings and placements; the left one
    // the rotation and the light.
    rightPanel_->setEnabled(false);
    leftPanel_->SetBusy(true);
    UpdateActions();
    bool done = false;
    bool stopped = false;
    try {
        done = Guarded([&] {
            // A cancel may still be taken after this call has finished, so work that is complete
            // can end as cancelled. Callers must be able to put back a full result as well as a
            // partial one.
            work();
            // The work's last stretch lets no messages run: an Esc or a click on Cancel meanwhile
            // waits in the queue and is taken here, while Cancel is still shown.
            status_->Progress().ProcessMessages();
        });
    } catch (const TWorkCancelled&) {
        stopped = true;
    }
    // Lowered before UpdateActions, which passes the flag on to the actions and the blend fields;
    // the other way round they would stay as they were during the work.
    busy_ = false;
    status_->EndWork(stopped);
    rightPanel_->setEnabled(true);
    leftPanel_->SetBusy(false);
    UpdateActions();
    if (cancelled)
        *cancelled = stopped;
    // closeEvent raised this flag when the user asked to close during the work. The close is
    // posted instead of called, so that the caller can first push its undo step or put the session
    // back, and closeEvent then judges unsaved work by the final state.
    if (closePending_) {
        closePending_ = false;
        QTimer::singleShot(0, this, &QWidget::close);
    }
    return done;
}

// Joins RunLong to the undo history. Success pushes the snapshot as a step, and a cancel exchanges
// it back into the session. A failure does neither, so work that can throw has to leave the
// session usable by itself.
template <class Work>
bool TMainWindow::RunLongStep(const char* label, TUndoSnapshot before, Work&& work, std::string mergeKey)
{
    bool cancelled = false;
    const bool done = RunLong(work, &cancelled);
    if (done)
        PushStep(label, std::move(before), std::move(mergeKey));
    else if (cancelled)
        ExchangeSnapshot(session_, before);
    return done;
}

// Only makes the request. The work ends when it meets it and throws TWorkCancelled, which RunLong
// catches. Outside a long operation the call does nothing, so a late click cannot stop the next
// one.
void TMainWindow::CancelWork()
{
    if (busy_)
        status_->Progress().RequestCancel();
}

// Keeps exceptions from passing through Qt's event loop, which does not support that: each becomes
// an error box and the result false. A cancel is no error and goes on to RunLong. The order of the
// handlers matters: bad_alloc derives from std::exception and would be caught there if it stood
// later.
template <class Step> bool TMainWindow::Guarded(Step&& step)
{
    try {
        step();
        return true;
    } catch (const TWorkCancelled&) {
        throw;
    } catch (const std::bad_alloc&) {
        // The session names the file where it can; this is what is left when it could not.
        prompts_.ShowError(this,
                           tr("%1: not enough memory for the command.").arg(FromPath(session_.Work.ObjectFileName)));
    } catch (const std::exception& error) {
        prompts_.ShowError(this, FromPath(error.what()));
    } catch (...) {
        prompts_.ShowError(this, tr("The command failed for a reason it could not name."));
    }
    return false;
}

// The undoable form of Guarded, for steps short enough to run without progress or cancel. When the
// step throws, the snapshot is dropped and not exchanged back, so a step should do what can fail
// before it changes the session.
template <class Step>
bool TMainWindow::GuardedStep(const char* label, TUndoSnapshot before, Step&& step, std::string mergeKey)
{
    if (!Guarded(step))
        return false;
    PushStep(label, std::move(before), std::move(mergeKey));
    return true;
}

// Commands and the input controller both enter their steps here, so the memory note and the state
// of Undo and Redo follow each new step.
void TMainWindow::PushStep(const char* label, TUndoSnapshot before, std::string mergeKey)
{
    undo_.Push(label, std::move(before), std::move(mergeKey));
    UpdateUndoNote();
    UpdateActions();
}

// --- Undo and redo -------------------------------------------------------------------------

void TMainWindow::UndoRedoCommand(bool (TUndoHistory::*step)(TSession&))
{
    // A drag under way owns the placement until its button comes up.
    if (input_->DragMode() != kDragNone || !(undo_.*step)(session_))
        return;
    ShowRestoredState();
}

void TMainWindow::ShowRestoredState()
{
    // The false shows the angles without running the handlers. They would take the restored angles
    // for a user's edit and push a new step in the middle of an undo.
    leftPanel_->ShowRotation({session_.Settings.RotateX, session_.Settings.RotateY, session_.Settings.RotateZ}, false);
    UpdateStatusBar();
    UpdateTitle();
    UpdateUndoNote();
    UpdateActions();
    BringFrameIntoView();
    RedrawView();
}

void TMainWindow::UpdateUndoNote()
{
    constexpr double kMiB = 1024.0 * 1024.0;
    // Counts undo and redo steps together. The size has one decimal: 5767168 bytes divided by
    // 1048576 is shown as 5.5.
    prompts_.SetUndoMemoryText(tr("Undo history: %1 of %2 MiB in %3 steps")
                                   .arg(double(undo_.Bytes()) / kMiB, 0, 'f', 1)
                                   .arg(double(undo_.Cap()) / kMiB, 0, 'f', 0)
                                   .arg(undo_.UndoCount() + undo_.RedoCount()));
}

// Texts that come too early gather in settingsReport_, one to a line, behind the complaints about
// the settings, and showEvent shows them in a single box.
void TMainWindow::ShowWarningWhenShown(const QString& text)
{
    // Before the window is on the screen a box would come without it: it waits for the show.
    if (isVisible())
        prompts_.ShowWarning(this, text);
    else
        settingsReport_ += ToPath(text) + "\n";
}

bool TMainWindow::UnsavedWork() const { return !undo_.SavedStateShown() && SessionHasWork(session_); }

// --- Commands ------------------------------------------------------------------------------

void TMainWindow::UpdateTitle()
{
    const QString name = FromPath(session_.Work.ObjectFileName);
    setWindowTitle(name.isEmpty() ? QStringLiteral("TEXORA") : QStringLiteral("TEXORA - %1").arg(name));
}

void TMainWindow::OpenObjectFile(const QString& path, std::optional<TLayoutMode> layout)
{
    // A layout is given only when OfferLayout opens the same file a second time. The question
    // about project changes was settled on the first try and is not asked again.
    if (!layout && !SettleProjectChanges(tr("opening another object")))
        return;
    TLoadReport report;
    // Asked before the load, which can replace the textures; afterwards it could no longer be told
    // whether there was paint to bake again.
    const bool painted = TexturesHoldPaint(session_);
    // Every opening joins the step of a refused one just before it, which only the layout box's
    // offer follows at once: taking it leaves one Open Object to undo. Any other way on breaks
    // the join off below.
    const bool done = RunLongStep(
        "Open Object", CaptureObject(session_),
        [&] { report = ::OpenObjectFile(session_, ToPath(path), status_->Progress(), layout); }, "Open Object");
    UpdateStatusBar();
    UpdateTitle();
    const bool offer =
        done && report.Read.Problems.empty() && report.DefaultSphere && OffersLayout(report.Read.Message);
    if (!offer)
        undo_.BreakMerge();
    if (!done)
        return;
    // An object that could not be used has its message first; the sphere standing in is no
    // object to bake for.
    if (!report.DefaultSphere)
        OfferBakeAll(painted, tr("Open Object"));
    // Just the last of these branches, where the file's own object is shown without problems, puts
    // the path among the recent ones. A file that ended in an error or in the sphere is not
    // remembered.
    if (!report.Read.Problems.empty()) {
        prompts_.ShowError(this, FromPath(report.Read.ProblemList()));
    } else if (offer) {
        // The refusal names its way out; the box takes it at a click, for this file only. Before
        // the window is shown (a file given at start-up) it waits for the show.
        const QString text = tr("%1\nThe default sphere is shown instead.").arg(FromPath(report.Read.Message));
        if (!isVisible()) {
            layoutOfferPath_ = path;
            layoutOfferText_ = text;
        } else {
            OfferLayout(path, text);
        }
    } else if (report.DefaultSphere)
        ShowWarningWhenShown(tr("%1\nThe default sphere is shown instead.")
                                 .arg(report.Read.Message.empty() ? path : FromPath(report.Read.Message)));
    else
        recentMenu_->Remember(path);
}

// Loading the picture and setting its distance are one step, so a single undo takes both back. The
// direction is read once, which keeps snapshot, picture and distance on the same source.
void TMainWindow::OpenSourceFile(const QString& path)
{
    const int d = session_.Settings.SoDir;
    // A new source takes its distance from the photo's lens when it names one.
    if (GuardedStep("Open Source", CaptureSource(session_, d), [&] {
            ::OpenSourceFile(session_, ToPath(path));
            SetSourceDistanceFromPhoto(session_, d, true);
        })) {
        UpdateStatusBar();
        BringFrameIntoView();
    }
}

void TMainWindow::TextureOpenCommand()
{
    if (session_.Work.CurrentObject.Parts.empty())
        return;
    // The dialog begins at the first part and the current direction and leaves the user's choice
    // in the same two variables; the snapshot then covers just that layer of that part.
    int part = 0;
    int layer = session_.Settings.SoDir;
    if (!prompts_.ChooseTextureTarget(this, session_.Work.CurrentObject, part, layer))
        return;
    const QString path = prompts_.AskOpenFileName(this, tr("Load Texture"), kImageFilter);
    if (path.isEmpty())
        return;
    if (GuardedStep("Open Texture", CaptureLayerOfPart(session_, part, layer),
                    [&] { TextureOpen(session_, ToPath(path), part, layer); }))
        UpdateStatusBar();
}

// Asks for the target of a save and gives no value when the user cancels. Each kind of save has
// its own remembered folder and filter. The path returned is the one SaveTargetPath makes from the
// typed name and the chosen filter, so callers must use it and not the typed name.
std::optional<std::string> TMainWindow::AskSavePath(const QString& title, const char* filter, TSaveKind kind)
{
    const TSaveDialogStart last = LoadSaveDialogStart(store_, kind);
    const auto answer = prompts_.AskSaveFileName(this, title, filter, askBeforeOverwrite_, last);
    if (!answer)
        return std::nullopt;
    const std::string path = SaveTargetPath(kind, ToPath(answer->FileName), answer->FilterIndex);
    // Failing to remember the folder is only a warning: the path is still good and the save goes
    // on.
    try {
        SaveSaveDialogStart(store_, kind, {ToPath(QFileInfo(FromPath(path)).absolutePath()), answer->FilterIndex});
    } catch (const std::exception& error) {
        prompts_.ShowWarning(this, FromPath(error.what()));
    }
    return path;
}

bool TMainWindow::TextureSaveCommand()
{
    const std::optional<std::string> path = AskSavePath(tr("Save Texture"), kTextureSaveFilter, TSaveKind::Texture);
    if (!path)
        return false;
    // Stored before the save begins, so that the next start finds a save this run did not survive.
    std::string unremembered;
    // A failure here does not stop the save. Its text is kept back until the save is over, so that
    // no box stands between the user's answer and the writing.
    try {
        SaveLastSaveFolder(store_, SaveFolderOf(*path));
    } catch (const std::exception& error) {
        unremembered = error.what();
    }
    const bool saved = Guarded([&] { TextureSave(session_, *path); });
    if (!unremembered.empty())
        prompts_.ShowWarning(this, FromPath(unremembered));
    if (!saved)
        return false;
    // Marks the present state as saved, which UnsavedWork compares against; closeEvent relies on
    // this when the user chooses to save before closing.
    undo_.MarkSaved();
    ShowSaveNotices();
    UpdateStatusBar();
    return true;
}

void TMainWindow::ExportObjectCommand()
{
    const std::optional<std::string> path = AskSavePath(tr("Export Textured Object"), kExportFilter, TSaveKind::Export);
    if (!path)
        return;
    // An export does not mark the history as saved, so closing the window can still ask about the
    // textures.
    if (Guarded([&] { ObjectExport(session_, *path, false); }))
        ShowSaveNotices();
}

void TMainWindow::BakeCommand(bool shadow)
{
    // Bake belongs outside Shadow mode, Bake Shadow in it.
    if (shadow != session_.State.ShadowMode)
        return;
    // The snapshot holds just the layer about to be baked: the shadow layer here, the current
    // direction's below. That is enough for undo and for putting the layer back after a cancel.
    if (shadow)
        RunLongStep("Bake Shadow", CaptureLayer(session_, kShadowLayer),
                    [this] { TextureBakeShadow(session_, status_->Progress()); });
    else
        RunLongStep("Bake", CaptureLayer(session_, session_.Settings.SoDir),
                    [this] { TextureBake(session_, status_->Progress()); });
    UpdateStatusBar();
}

void TMainWindow::BakeAllCommand()
{
    if (BakeAllLayers(session_).empty())
        return;
    RunLongStep("Bake All", CaptureAllLayers(session_), [this] { TextureBakeAll(session_, status_->Progress()); });
    UpdateStatusBar();
}

void TMainWindow::OfferBakeAll(bool painted, const QString& what)
{
    // painted tells how the textures were before the command. The question comes last in the
    // condition, so the user is not asked when there was no paint or there is nothing to bake.
    if (!painted || BakeAllLayers(session_).empty() || !prompts_.AskBakeAllAgain(this, what))
        return;
    // Part of the command's own step: undoing it puts back the textures from before it.
    TUndoSnapshot emptied = CaptureAllLayers(session_);
    // RunLong is used without a step because the command has already pushed its own. A bake that
    // was cancelled or failed is put back to the state just before it, while the command itself
    // stays done.
    if (!RunLong([this] { TextureBakeAll(session_, status_->Progress()); }))
        ExchangeSnapshot(session_, emptied);
    UpdateStatusBar();
}

void TMainWindow::TextureSizeCommand(int width)
{
    // Read before the step for the same reason as in OpenObjectFile: the new texture set may no
    // longer show that there was paint.
    const bool painted = TexturesHoldPaint(session_);
    if (GuardedStep("Texture Size", CaptureTextureSet(session_), [&] { TextureSize(session_, width); }))
        OfferBakeAll(painted, tr("Texture Size"));
    UpdateStatusBar();
}

void TMainWindow::SourceSaveCommand()
{
    if (session_.State.ShadowMode)
        return;
    const std::optional<std::string> path =
        AskSavePath(tr("Save Source Texture"), kSourceSaveFilter, TSaveKind::Source);
    if (!path)
        return;
    std::string problem;
    // SourceSave reports failure through its result and a text, with 0 for success, so there is no
    // Guarded here. Notices are shown first, whatever the result.
    const int result = SourceSave(session_, *path, &problem);
    ShowSaveNotices();
    if (result != 0)
        prompts_.ShowError(this, FromPath(problem));
    UpdateStatusBar();
}

void TMainWindow::AlignCommand(bool all)
{
    // Uses the actions' enabled state as the condition, so the rule that UpdateWindowActions
    // applies need not be repeated here.
    if (all ? !act_.SourceAlignAll->isEnabled() : !act_.SourceAlign->isEnabled())
        return;
    TUndoSnapshot before = all ? CaptureAllPlacements(session_) : CapturePlacement(session_, session_.Settings.SoDir);
    // A copy to compare with afterwards. An alignment can end normally without moving a source, so
    // this method uses RunLong and decides about the undo step itself.
    const std::array<TSourcePlacement, kSourceCount> placements = session_.Sources.SourcePlacements;
    TAlignReport report;
    bool cancelled = false;
    const bool done = RunLong(
        [&] {
            report = all ? SourceAlignAll(session_, status_->Progress()) : SourceAlign(session_, status_->Progress());
        },
        &cancelled);
    if (cancelled)
        ExchangeSnapshot(session_, before);
    if (!done)
        return;
    // No step is pushed when all placements came out the same, which spares the user an Undo that
    // changes nothing. With Align All some sources may have moved while others are listed as
    // problems; the step and the message then both appear.
    if (session_.Sources.SourcePlacements != placements)
        PushStep(all ? "Align All" : "Align to Outline", std::move(before));
    RedrawView();
    if (!report.Problems.empty()) {
        std::string text;
        for (const std::string& problem : report.Problems)
            text += (text.empty() ? "" : "\n") + problem;
        prompts_.ShowError(
            this, FromPath(text) + "\n" +
                      (report.Problems.size() == 1 ? tr("Its placement is kept.") : tr("Their placements are kept.")));
    }
}

void TMainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    viewPanel_->setFocus();
    // The exchange empties the string, so showing the window again does not repeat the report. The
    // zero timer opens the box from the event loop, after this show event has been handled.
    if (!settingsReport_.empty()) {
        const QString report = FromPath(std::exchange(settingsReport_, std::string()));
        QTimer::singleShot(0, this, [this, report] { prompts_.ShowWarning(this, report); });
    }
    // The path doubles as the sign that OpenObjectFile left an offer waiting; it is emptied in the
    // same way.
    if (!layoutOfferPath_.isEmpty()) {
        const QString path = std::exchange(layoutOfferPath_, QString());
        const QString text = std::exchange(layoutOfferText_, QString());
        QTimer::singleShot(0, this, [this, path, text] { OfferLayout(path, text); });
    }
}

// Follows a refused opening whose undo step can still be joined. Accepting opens the file again
// under the same key, so one undo leads back to the object before both tries. Declining ends the
// join, or the next object opened would melt into the refused one's step.
void TMainWindow::OfferLayout(const QString& path, const QString& text)
{
    if (prompts_.AskMakeLayout(this, text))
        OpenObjectFile(path, TLayoutMode::Auto);
    else
        undo_.BreakMerge();
}

void TMainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // The view's surface is drawn in the palette's colours: a style or palette switched while the
    // window runs draws it again at the next idle step.
    const QEvent::Type type = event->type();
    if (type == QEvent::PaletteChange || type == QEvent::ApplicationPaletteChange || type == QEvent::StyleChange)
        session_.Work.ViewDirty = true;
}

// The window closes only after three checks: no work running, the textures saved or given up, and
// the project saved or given up. Each refusal ignores the event, which keeps the window open with
// the session untouched.
void TMainWindow::closeEvent(QCloseEvent* event)
{
    // The running load or bake holds the object and the textures: close when it is done.
    if (busy_) {
        closePending_ = true;
        event->ignore();
        return;
    }
    if (UnsavedWork()) {
        switch (prompts_.AskSaveBeforeClose(this)) {
        case UserPrompts::TCloseAnswer::Save:
            // Both conditions are needed: the user can cancel the file dialog or the save can
            // fail, and closing then would lose the textures.
            if (TextureSaveCommand() && !UnsavedWork())
                break;
            event->ignore();
            return;
        case UserPrompts::TCloseAnswer::Discard:
            break;
        case UserPrompts::TCloseAnswer::Cancel:
            event->ignore();
            return;
        }
    }
    // The textures are one file, the project that makes them again another.
    if (!SettleProjectChanges(tr("closing"))) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

// Returns true when the caller may replace or drop the session: the project is unchanged, has been
// saved, or the user gives the changes up. A cancelled or failed save counts as a no. The text in
// before names the coming action in the question.
bool TMainWindow::SettleProjectChanges(const QString& before)
{
    if (!ProjectChanged(session_))
        return true;
    switch (prompts_.AskSaveProject(this, before)) {
    case UserPrompts::TCloseAnswer::Save:
        return SaveProjectCommand() && !ProjectChanged(session_);
    case UserPrompts::TCloseAnswer::Discard:
        return true;
    case UserPrompts::TCloseAnswer::Cancel:
        break;
    }
    return false;
}

bool TMainWindow::SaveProjectCommand()
{
    // Unlike AskSavePath, this asks before replacing a file whatever the settings say, and it
    // remembers no folder or filter.
    const auto answer = prompts_.AskSaveFileName(this, tr("Save Project"), kProjectFilter, true);
    if (!answer)
        return false;
    std::string path = ToPath(answer->FileName);
    // The extension is compared in lower case and appended, not exchanged: "car.v2" keeps its
    // ".v2" and gets the project's extension behind it, while a name already ending in that
    // extension in capitals stays as typed.
    if (LowerExtension(path) != kProjectExtension)
        path += kProjectExtension;
    if (!Guarded([&] { SaveProject(session_, path); }))
        return false;
    recentMenu_->Remember(FromPath(path));
    return true;
}

void TMainWindow::OpenProjectFile(const QString& path)
{
    if (!SettleProjectChanges(tr("opening another project")))
        return;
    TProjectOpenReport report;
    bool cancelled = false;
    const bool done = RunLong([&] { report = OpenProject(session_, ToPath(path), status_->Progress()); }, &cancelled);
    // A project refused on reading changed nothing; one opened, or cancelled while it baked,
    // starts anew, with nothing to undo.
    if (!done && !cancelled)
        return;
    // From here on the session holds the project, even after a cancelled bake, so the controls are
    // filled from it in both cases.
    rightPanel_->ShowSettings();
    rightPanel_->ShowDirection(session_.Settings.SoDir);
    ShowModeGroup();
    // The old steps hold snapshots of the session before the project and would not fit the new
    // one. Marking the state as saved keeps closeEvent from asking about textures the user has not
    // changed since.
    undo_.Clear();
    undo_.MarkSaved();
    ShowRestoredState();
    if (!done)
        return;
    // A project counts as opened even if its object could not be used. The problems are gathered
    // into one warning, and the path is remembered all the same, unlike in OpenObjectFile.
    QStringList problems;
    if (report.Object.DefaultSphere && !report.Object.Read)
        problems << tr("%1\nThe default sphere is shown instead.").arg(FromPath(report.Object.Read.Message));
    for (const std::string& problem : report.Problems)
        problems << FromPath(problem);
    if (!problems.isEmpty())
        prompts_.ShowWarning(this, problems.join(QStringLiteral("\r\n")));
    recentMenu_->Remember(path);
}
