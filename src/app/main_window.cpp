#include "app/main_window.h"

#include <new>
#include <sstream>

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>

#include "app/arranged_panel.h"
#include "app/button_pictures.h"
#include "app/preview_widget.h"
#include "app/progress_bar_reporter.h"
#include "app/spin_edit.h"
#include "app/texture_view_painter.h"
#include "app/texture_view_widget.h"
#include "app/view_input_controller.h"
#include "app/window_style.h"
#include "bake/sources.h"
#include "session/recent_files.h"
#include "session/settings.h"

namespace {

const char* const kObjectFilter = "All File|*.tga;*.bmp;*.jpg;*.png;*.obj;*.dae|BMP File|*.bmp|TGA File|*.tga|"
                                  "JPEG File|*.jpg|PNG File|*.png|OBJ File|*.obj|MIREL Collada File|*.dae";
const char* const kImageFilter = "All File|*.tga;*.bmp;*.jpg;*.png;*.psd|BMP File|*.bmp|TGA File|*.tga|"
                                 "JPEG File|*.jpg|PNG File|*.png|Photoshop PSD File|*.psd";
const char* const kTextureSaveFilter = "PNG File|*.png|TGA File|*.tga|PSD File|*.psd";
const char* const kSourceSaveFilter = "PNG File|*.png|TGA File|*.tga";

constexpr int kLeftWidth = 329;
constexpr int kRightWidth = 137;
constexpr int kStatusHeight = 19;
constexpr std::array<int, 4> kStatusWidths = {200, 200, 200, 100};
constexpr std::array<int, 3> kSizeTags = kTextureWidths;

std::string ToPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString FromPath(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

QLabel* AddLabel(QWidget* parent, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->adjustSize();
    return label;
}

} // namespace

TMainWindow::TMainWindow(UserPrompts& prompts, SettingsStore& store, const QStringList& arguments, QWidget* parent)
    : QMainWindow(parent), prompts_(prompts), store_(store)
{
    setObjectName("MainForm");
    // Repeated bakes in the window reuse the depth map and the dilation's copy.
    session_.BakeScratch = std::make_unique<TBakeScratch>();
    setWindowTitle(QStringLiteral("TEXORA"));
    setWindowIcon(ProgramIcon());
    setFont(DesignFont());

    CreateActions();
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

    leftPanel_ = CreateLeftPanel();
    auto* rest = new QWidget(splitter_);
    auto* restLayout = new QHBoxLayout(rest);
    restLayout->setContentsMargins(0, 0, 0, 0);
    restLayout->setSpacing(0);
    viewPanel_ = new TViewPanel(rest);
    rightPanel_ = CreateRightPanel();
    rightPanel_->setParent(rest);
    restLayout->addWidget(viewPanel_, 1);
    restLayout->addWidget(rightPanel_, 0);
    splitter_->addWidget(leftPanel_);
    splitter_->addWidget(rest);
    // Dragging the window wider widens the middle; only the resize rule widens the left panel.
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({kLeftWidth, kDesignWidth - kLeftWidth - splitter_->handleWidth()});
    setCentralWidget(client_);

    CreateStatusBar();
    ConnectControls();

    resize(kDesignWidth, kDesignHeight + menuBar()->sizeHint().height());
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // At a large scale factor the design size may not fit: the window keeps within the
        // screen's free area, frame and title bar included, so its menu bar stays reachable.
        const QRect room = screen->availableGeometry();
        const QSize frame(40, 60);
        resize(std::min(width(), std::max(200, room.width() - frame.width())),
               std::min(height(), std::max(200, room.height() - frame.height())));
        QRect placed(QPoint(0, 0), size());
        placed.moveCenter(room.center());
        placed.moveTop(std::max(room.top() + frame.height() / 2, placed.top()));
        placed.moveLeft(std::max(room.left(), placed.left()));
        move(placed.topLeft());
    }

    input_ = new TViewInputController(
        *this, session_, *viewPanel_, *splitter_, *preview_,
        {[this] { return busy_; }, [this] { RedrawView(); }, [this] { SyncScrollBars(); },
         [this] { preview_->update(); },
         [this](const char* label, TUndoSnapshot before) { PushStep(label, std::move(before)); },
         [this] { CancelWork(); }});
    input_->Attach();
    connect(QAbstractEventDispatcher::instance(thread()), &QAbstractEventDispatcher::aboutToBlock, this,
            &TMainWindow::OnIdle);

    Start(arguments);
}

TMainWindow::~TMainWindow()
{
    // An error box below runs an event loop: no idle step or filter may reach a window going away.
    disconnect(QAbstractEventDispatcher::instance(thread()), nullptr, this, nullptr);
    input_->Detach();
    // The rendering context goes first, and the preview stops reading the session's camera.
    preview_->ReleaseContext();
    try {
        SaveSettings(session_.Settings, store_, isMaximized());
        SaveOptionalSettings(session_.Settings, store_);
        if (recentChanged_)
            SaveRecentObjects(store_, recent_);
    } catch (const std::exception& error) {
        prompts_.ShowError(nullptr, QString::fromStdString(error.what()));
    }
    CloseSession(session_);
}

// --- Building the window -------------------------------------------------------------------

void TMainWindow::CreateActions()
{
    auto make = [this](const char* name, const QString& text) {
        auto* action = new QAction(text, this);
        action->setObjectName(name);
        return action;
    };
    actFileOpenObject_ = make("ActFileOpenObject", tr("Open Object ..."));
    actFileOpenObject_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    actFileExit_ = make("ActFileExit", tr("Exit"));
    // Ctrl+X as designed, Ctrl+Q as the desktop has it; a number field keeps Ctrl+X for Cut.
    actFileExit_->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_X), QKeySequence(Qt::CTRL | Qt::Key_Q)});
    actEditUndo_ = make("ActEditUndo", tr("Undo"));
    actEditUndo_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    actEditRedo_ = make("ActEditRedo", tr("Redo"));
    actEditRedo_->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    actTextureReset_ = make("ActTextureReset", tr("Reset"));
    actTextureOpen_ = make("ActTextureOpen", tr("Open ..."));
    actTextureSave_ = make("ActTextureSave", tr("Save ..."));
    actTextureSave_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    actTextureGrid_ = make("ActTextureGrid", tr("Grid"));
    actTextureGrid_->setCheckable(true);
    actTextureFullBright_ = make("ActTextureFullBright", tr("Full Bright"));
    actTextureFullBright_->setCheckable(true);
    actTextureBlend_ = make("ActTextureBlend", tr("Blend Directions"));
    actTextureMatchColours_ = make("ActTextureMatchColours", tr("Match Colours"));
    actTextureSourceAlpha_ = make("ActTextureSourceAlpha", tr("Use Source Alpha"));
    actTextureFillUnseen_ = make("ActTextureFillUnseen", tr("Fill Unseen"));
    for (QAction* action : {actTextureBlend_, actTextureMatchColours_, actTextureSourceAlpha_, actTextureFillUnseen_})
        action->setCheckable(true);
    actTextureBlend_->setToolTip(tr("Let every direction count by how squarely it sees the surface, so no seams show"));
    actTextureMatchColours_->setToolTip(tr("Even out the sources' exposure and white balance where they overlap"));
    actTextureSourceAlpha_->setToolTip(tr("Let transparent source pixels paint nothing (at the next bake)"));
    actTextureFillUnseen_->setToolTip(tr("Fill the surface no source sees from its surroundings"));
    const char* sizeNames[] = {"ActTextureSize0512", "ActTextureSize1024", "ActTextureSize2048"};
    const char* resolutionNames[] = {"ActTextureResolution0512", "ActTextureResolution1024",
                                     "ActTextureResolution2048"};
    auto* sizeGroup = new QActionGroup(this);
    auto* resolutionGroup = new QActionGroup(this);
    for (std::size_t i = 0; i < kSizeTags.size(); ++i) {
        const int tag = kSizeTags[i];
        actTextureSize_[i] = make(sizeNames[i], QStringLiteral("%1x%1").arg(tag));
        actTextureSize_[i]->setCheckable(true);
        actTextureSize_[i]->setData(tag);
        sizeGroup->addAction(actTextureSize_[i]);
        actTextureResolution_[i] = make(resolutionNames[i], QString::number(tag));
        actTextureResolution_[i]->setCheckable(true);
        actTextureResolution_[i]->setData(tag);
        resolutionGroup->addAction(actTextureResolution_[i]);
    }
    actTextureBake_ = make("ActTextureBake", tr("Bake"));
    actTextureBake_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));
    actTextureShadow_ = make("ActTextureShadow", tr("Bake Shadow"));
    actTextureShadow_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    actSourceReset_ = make("ActSourceReset", tr("Reset"));
    actSourceResetAll_ = make("ActSourceResetAll", tr("Reset All"));
    actSourceOpen_ = make("ActSourceOpen", tr("Open ..."));
    actSourceSave_ = make("ActSourceSave", tr("Save ..."));
    actSourceFlip_[0] = make("ActSourceRotate", tr("Rotate"));
    actSourceFlip_[1] = make("ActSourceFlipHorizontal", tr("Flip Horizontal"));
    actSourceFlip_[2] = make("ActSourceFlipVertical", tr("Flip Vertical"));
    actHelpAbout_ = make("ActHelpAbout", tr("About ..."));
    actHelpAbout_->setShortcut(QKeySequence(Qt::Key_F1));
    actHelpWeb_ = make("ActHelpWeb", tr("Web Site ..."));
    actPop1ResetPosition_ = make("ActPop1ResetPosition", tr("Reset Position"));
    actPop1ResetZoom_ = make("ActPop1ResetZoom", tr("Reset Zoom"));
    actLayerVisible_ = make("ActLayerVisible", tr("Visible"));
    actLayerVisible_->setCheckable(true);
}

void TMainWindow::CreateMenus()
{
    QMenu* file = menuBar()->addMenu(tr("&File"));
    file->addAction(actFileOpenObject_);
    recentMenu_ = file->addMenu(tr("Open Recent"));
    recentMenu_->setObjectName("MenuOpenRecent");
    connect(recentMenu_, &QMenu::aboutToShow, this, &TMainWindow::OpenRecentMenu);
    file->addSeparator();
    file->addAction(actFileExit_);

    QMenu* edit = menuBar()->addMenu(tr("&Edit"));
    edit->addAction(actEditUndo_);
    edit->addAction(actEditRedo_);

    QMenu* texture = menuBar()->addMenu(tr("&Texture"));
    texture->addAction(actTextureReset_);
    texture->addAction(actTextureOpen_);
    texture->addAction(actTextureSave_);
    texture->addSeparator();
    texture->addAction(actTextureGrid_);
    texture->addAction(actTextureFullBright_);
    QMenu* size = texture->addMenu(tr("Size"));
    QMenu* resolution = texture->addMenu(tr("Resolution"));
    for (std::size_t i = 0; i < kSizeTags.size(); ++i) {
        size->addAction(actTextureSize_[i]);
        resolution->addAction(actTextureResolution_[i]);
    }
    texture->addSeparator();
    texture->addAction(actTextureBlend_);
    texture->addAction(actTextureMatchColours_);
    texture->addAction(actTextureSourceAlpha_);
    texture->addAction(actTextureFillUnseen_);
    texture->addSeparator();
    texture->addAction(actTextureBake_);
    texture->addAction(actTextureShadow_);

    QMenu* source = menuBar()->addMenu(tr("&Source"));
    source->addAction(actSourceReset_);
    source->addAction(actSourceResetAll_);
    source->addAction(actSourceOpen_);
    source->addAction(actSourceSave_);
    source->addSeparator();
    for (QAction* flip : actSourceFlip_)
        source->addAction(flip);

    QMenu* help = menuBar()->addMenu(tr("&Help"));
    help->addAction(actHelpAbout_);
    help->addAction(actHelpWeb_);
}

TArrangedPanel* TMainWindow::CreateLeftPanel()
{
    auto* panel = new TArrangedPanel(splitter_);
    panel->setObjectName("Panel1");
    panel->setMinimumWidth(30);
    preview_ = new TPreviewWidget(session_.Camera, panel);

    const char* names[] = {"BMDSpinEdit1", "BMDSpinEdit2", "BMDSpinEdit3"};
    const QString captions[] = {tr("X Rot"), tr("Y Rot"), tr("Z Rot")};
    std::array<QLabel*, 3> labels = {};
    for (std::size_t axis = 0; axis < 3; ++axis) {
        labels[axis] = AddLabel(panel, captions[axis]);
        rotationEdits_[axis] = new TSpinEdit(panel, kRotateRange.Min, kRotateRange.Max, 1.0, 3);
        rotationEdits_[axis]->setObjectName(names[axis]);
        rotationEdits_[axis]->setToolTip(
            tr("Turn the object about its %1 axis, in degrees").arg(QChar(char16_t(u'X' + axis))));
    }
    lightButton_ = new QToolButton(panel);
    lightButton_->setObjectName("SpeedButton8");
    lightButton_->setText(tr("Light"));
    lightButton_->setFocusPolicy(Qt::NoFocus);
    lightButton_->setToolTip(tr("Light the object from where the camera is"));

    // The preview fills the panel above the rows of rotation fields, which keep to the bottom.
    panel->Arrange = [this, labels](QSize size) {
        const int h = size.height();
        preview_->setGeometry(0, 0, size.width(), std::max(0, h - 109));
        const int rows[] = {h - 103, h - 69, h - 35};
        for (std::size_t axis = 0; axis < 3; ++axis) {
            rotationEdits_[axis]->setGeometry(48, rows[axis], 79, 28);
            labels[axis]->move(10, rows[axis] + (28 - labels[axis]->height()) / 2);
        }
        lightButton_->setGeometry(std::max(135, size.width() - 107), h - 35, 99, 28);
    };
    return panel;
}

TArrangedPanel* TMainWindow::CreateRightPanel()
{
    auto* panel = new TArrangedPanel(this);
    panel->setObjectName("Panel2");
    panel->setFixedWidth(kRightWidth);

    directions_ = CreateDirectionCross(panel, QPoint(0, 0), 62);
    highlight_ = new THighlightShape(panel);
    highlight_->lower();

    visibleBox_ = new QCheckBox(tr("Visible"), panel);
    visibleBox_->setObjectName("CheckBox2");
    visibleBox_->setToolTip(tr("Show the current layer on the texture"));
    // As wide as its text needs in this style and font: from where the design puts it, or further
    // left (never over the -Z button) when the panel's edge would cut it.
    const QSize visibleSize(visibleBox_->sizeHint().width(), std::max(17, visibleBox_->sizeHint().height()));
    visibleBox_->setGeometry(std::clamp(kRightWidth - visibleSize.width() - 1, 70, 82), 81, visibleSize.width(),
                             visibleSize.height());

    bakeButton_ = new QToolButton(panel);
    bakeButton_->setObjectName("SpeedButton7");
    bakeButton_->setToolTip(tr("Bake the current source onto its layer (Ctrl+B), or in Shadow mode the shadow layer "
                               "from the preview's light (Ctrl+D)"));
    bakeButton_->setText(actTextureBake_->text());
    bakeButton_->setFocusPolicy(Qt::NoFocus);
    bakeButton_->setGeometry(6, 108, 126, 30);

    bakeTypeGroup_ = new QGroupBox(tr("Bake Type"), panel);
    bakeTypeGroup_->setObjectName("GroupBox2");
    bakeTypeGroup_->setGeometry(6, 144, 126, 62);
    bakeTypeButtons_ = new QButtonGroup(bakeTypeGroup_);
    const QString bakeTypes[] = {tr("Sunrays"), tr("X-ray")};
    const QString bakeTypeTips[] = {tr("Paint only the surface the source's direction sees"),
                                    tr("Paint through the object, hidden surfaces too")};
    for (int i = 0; i < 2; ++i) {
        auto* radio = new QRadioButton(bakeTypes[i], bakeTypeGroup_);
        radio->setToolTip(bakeTypeTips[i]);
        radio->setGeometry(10, 18 + 20 * i, 110, 18);
        bakeTypeButtons_->addButton(radio, i);
    }

    // The angle weights' shape, read by the next bake: beside Bake, outside Shadow mode.
    blendGroup_ = new QGroupBox(tr("Blend"), panel);
    blendGroup_->setObjectName("GroupBoxBlend");
    blendGroup_->setGeometry(6, 212, 126, 72);
    const QString blendCaptions[] = {tr("Limit"), tr("Sharp.")};
    for (int i = 0; i < 2; ++i) {
        const int y = 18 + 26 * i;
        QLabel* label = AddLabel(blendGroup_, blendCaptions[i]);
        label->move(6, y + (24 - label->height()) / 2);
        TSpinEdit* edit = i == 0
                              ? new TSpinEdit(blendGroup_, kBlendLimitRange.Min, kBlendLimitRange.Max, 1.0, 0)
                              : new TSpinEdit(blendGroup_, kBlendSharpnessRange.Min, kBlendSharpnessRange.Max, 0.5, 1);
        edit->setGeometry(58, y, 62, 24);
        (i == 0 ? blendLimitEdit_ : blendSharpnessEdit_) = edit;
    }
    blendLimitEdit_->setObjectName("SpinEditBlendLimit");
    blendLimitEdit_->setToolTip(tr("The angle from a direction's axis, in degrees, beyond which it counts no more"));
    blendSharpnessEdit_->setObjectName("SpinEditBlendSharpness");
    blendSharpnessEdit_->setToolTip(tr("How fast a direction's weight falls towards the limit"));

    shadeGroup_ = new QGroupBox(tr("Shade Value"), panel);
    shadeGroup_->setObjectName("GroupBox1");
    shadeGroup_->setGeometry(6, 144, 126, 235);
    shadeGroup_->hide();
    const char* shadeNames[] = {"BMDSpinEditKa", "BMDSpinEditKd", "BMDSpinEditKs", "BMDSpinEditKp"};
    const QString shadeCaptions[] = {tr("Ambient"), tr("Diffuse"), tr("Specular"), tr("Sp. Exp ")};
    const TRange<double> shadeRanges[] = {kShadeFactorRange, kShadeFactorRange, kShadeFactorRange, kKpRange};
    const QString shadeTips[] = {tr("How much light the shadow bake gives every surface"),
                                 tr("How much the light facing a surface brightens it"),
                                 tr("How bright the light's highlights are"), tr("How small the highlights are")};
    for (std::size_t i = 0; i < shadeEdits_.size(); ++i) {
        const int y = 18 + 26 * int(i);
        QLabel* label = AddLabel(shadeGroup_, shadeCaptions[i]);
        label->move(6, y + (24 - label->height()) / 2);
        shadeEdits_[i] = new TSpinEdit(shadeGroup_, shadeRanges[i].Min, shadeRanges[i].Max, 0.05, 2);
        shadeEdits_[i]->setObjectName(shadeNames[i]);
        shadeEdits_[i]->setToolTip(shadeTips[i]);
        shadeEdits_[i]->setGeometry(58, y, 62, 24);
    }
    AddLabel(shadeGroup_, tr("Shading"))->move(6, 124);
    shadingBox_ = new QComboBox(shadeGroup_);
    shadingBox_->setObjectName("ComboBox1");
    shadingBox_->setToolTip(tr("How the shadow bake shades across a face"));
    shadingBox_->addItems({tr("Flat"), tr("Gouraud"), tr("Phong")});
    shadingBox_->setGeometry(6, 139, 114, 22);
    AddLabel(shadeGroup_, tr("Lighting"))->move(6, 165);
    lightingBox_ = new QComboBox(shadeGroup_);
    lightingBox_->setObjectName("ComboBox2");
    lightingBox_->setToolTip(tr("The lighting model of the shadow bake"));
    lightingBox_->addItems({tr("Lambert"), tr("Phong-Blinn"), tr("Oren-Nayar"), tr("Cook-Torrance")});
    lightingBox_->setGeometry(6, 180, 114, 22);
    selfShadowBox_ = new QCheckBox(tr("Self Shadow"), shadeGroup_);
    selfShadowBox_->setObjectName("CheckBox1");
    selfShadowBox_->setToolTip(tr("Let the object cast shadows on itself"));
    selfShadowBox_->setGeometry(6, 209, 114, 18);

    const char* placementNames[] = {"BMDSpinEdit6", "BMDSpinEdit7", "BMDSpinEdit8", "BMDSpinEdit9"};
    const QString placementCaptions[] = {tr("X Offset"), tr("Y Offset"), tr("X Size"), tr("Y Size")};
    const QString placementTips[] = {tr("Where the source's left edge lies"), tr("Where the source's top edge lies"),
                                     tr("How wide the source is laid on the object"),
                                     tr("How high the source is laid on the object")};
    std::array<QLabel*, 4> labels = {};
    for (std::size_t i = 0; i < placementEdits_.size(); ++i) {
        const bool size = i >= 2;
        labels[i] = AddLabel(panel, placementCaptions[i]);
        const TRange<double> range = size ? kPlacementSizeRange : kPlacementOffsetRange;
        placementEdits_[i] = new TSpinEdit(panel, range.Min, range.Max, 0.001, 5);
        placementEdits_[i]->setObjectName(placementNames[i]);
        placementEdits_[i]->setToolTip(placementTips[i]);
    }
    // From the top: X Size, Y Size, X Offset, Y Offset, kept at the bottom.
    panel->Arrange = [this, labels](QSize size) {
        const int h = size.height();
        const int rows[] = {h - 69, h - 35, h - 137, h - 103};
        for (std::size_t i = 0; i < placementEdits_.size(); ++i) {
            placementEdits_[i]->setGeometry(52, rows[i], 79, 28);
            labels[i]->move(4, rows[i] + (28 - labels[i]->height()) / 2);
        }
    };
    return panel;
}

void TMainWindow::CreateStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setObjectName("StatusBar1");
    bar->setFixedHeight(kStatusHeight);
    int x = 0;
    for (std::size_t i = 0; i < statusPanels_.size(); ++i) {
        statusPanels_[i] = new QLabel(bar);
        statusPanels_[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        statusPanels_[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        statusPanels_[i]->setIndent(3);
        statusPanels_[i]->setGeometry(x, 0, kStatusWidths[i], kStatusHeight);
        x += kStatusWidths[i];
    }
    progressBar_ = new QProgressBar(bar);
    progressBar_->setObjectName("ProgressBar1");
    progressBar_->setTextVisible(false);
    progressBar_->setRange(0, 1);
    progressBar_->setValue(0);
    progress_ = std::make_unique<TProgressBarReporter>(*progressBar_);
    cancelButton_ = new QToolButton(bar);
    cancelButton_->setObjectName("CancelButton");
    cancelButton_->setText(tr("Cancel"));
    cancelButton_->setToolTip(tr("Stop the running load or bake and put back what it changed (Esc)"));
    cancelButton_->setFocusPolicy(Qt::NoFocus);
    cancelButton_->hide();
    connect(cancelButton_, &QToolButton::clicked, this, &TMainWindow::CancelWork);
    bar->installEventFilter(this);
}

void TMainWindow::ConnectControls()
{
    connect(actFileOpenObject_, &QAction::triggered, this, &TMainWindow::OpenObject);
    connect(actFileExit_, &QAction::triggered, this, &QWidget::close);
    connect(actEditUndo_, &QAction::triggered, this, &TMainWindow::UndoCommand);
    connect(actEditRedo_, &QAction::triggered, this, &TMainWindow::RedoCommand);
    connect(actTextureReset_, &QAction::triggered, this, &TMainWindow::TextureResetCommand);
    connect(actTextureOpen_, &QAction::triggered, this, &TMainWindow::TextureOpenCommand);
    connect(actTextureSave_, &QAction::triggered, this, &TMainWindow::TextureSaveCommand);
    connect(actTextureGrid_, &QAction::triggered, this, [this] {
        if (!busy_)
            TextureGrid(session_);
    });
    connect(actTextureFullBright_, &QAction::triggered, this, [this] {
        if (!busy_)
            TextureFullBright(session_);
    });
    using TSeamStep = void (*)(TSession&, bool);
    const std::pair<QAction*, TSeamStep> seamSteps[] = {{actTextureBlend_, &TextureBlend},
                                                        {actTextureMatchColours_, &TextureMatchColours},
                                                        {actTextureSourceAlpha_, &TextureSourceAlpha},
                                                        {actTextureFillUnseen_, &TextureFillUnseen}};
    for (const auto& [action, step] : seamSteps)
        connect(action, &QAction::triggered, this, [this, step](bool on) {
            if (!busy_)
                step(session_, on);
            UpdateActions();
        });
    for (std::size_t i = 0; i < kSizeTags.size(); ++i) {
        const int tag = kSizeTags[i];
        connect(actTextureSize_[i], &QAction::triggered, this, [this, tag] { TextureSizeCommand(tag); });
        connect(actTextureResolution_[i], &QAction::triggered, this, [this, tag] { TextureResolutionCommand(tag); });
    }
    connect(actTextureBake_, &QAction::triggered, this, &TMainWindow::TextureBakeCommand);
    connect(actTextureShadow_, &QAction::triggered, this, &TMainWindow::TextureShadowCommand);
    connect(actSourceReset_, &QAction::triggered, this, [this] { SourceResetCommand(false); });
    connect(actSourceResetAll_, &QAction::triggered, this, [this] { SourceResetCommand(true); });
    connect(actSourceOpen_, &QAction::triggered, this, &TMainWindow::SourceOpenCommand);
    connect(actSourceSave_, &QAction::triggered, this, &TMainWindow::SourceSaveCommand);
    for (int tag = 0; tag < 3; ++tag)
        connect(actSourceFlip_[std::size_t(tag)], &QAction::triggered, this, [this, tag] { SourceFlipCommand(tag); });
    connect(actHelpAbout_, &QAction::triggered, this,
            [this] { prompts_.ShowAbout(this, QString::fromStdString(session_.Settings.WebSite)); });
    connect(actHelpWeb_, &QAction::triggered, this, [this] {
        const QString address = QString::fromStdString(session_.Settings.WebSite);
        if (!prompts_.OpenWebPage(address))
            prompts_.ShowError(this, tr("The web page %1 could not be opened.").arg(address));
    });
    connect(actPop1ResetPosition_, &QAction::triggered, this, [this] {
        ResetPan(session_.View);
        RedrawView();
    });
    connect(actPop1ResetZoom_, &QAction::triggered, this, [this] {
        ResetZoom(session_.View, session_.Settings.EditScaleMin);
        RedrawView();
    });
    connect(actLayerVisible_, &QAction::triggered, this, &TMainWindow::LayerVisibleCommand);
    connect(visibleBox_, &QCheckBox::clicked, this, &TMainWindow::LayerVisibleCommand);

    connect(directions_.Group, &QButtonGroup::idClicked, this, &TMainWindow::DirectionClicked);
    connect(bakeButton_, &QToolButton::clicked, this, [this] {
        if (session_.State.ShadowMode)
            TextureShadowCommand();
        else
            TextureBakeCommand();
    });
    connect(lightButton_, &QToolButton::clicked, this, [this] {
        if (busy_)
            return;
        LightFromCamera(session_.Camera);
        preview_->CameraChanged();
    });
    for (int axis = 0; axis < 3; ++axis)
        connect(rotationEdits_[std::size_t(axis)], &QDoubleSpinBox::valueChanged, this,
                [this, axis](double value) { RotationChanged(axis, value); });
    for (TSpinEdit* edit : placementEdits_)
        connect(edit, &QDoubleSpinBox::valueChanged, this, &TMainWindow::PlacementChanged);
    // Leaving a field ends its undo step: the next change there is a step of its own.
    for (TSpinEdit* edit : rotationEdits_)
        connect(edit, &QAbstractSpinBox::editingFinished, this, [this] { undo_.BreakMerge(); });
    for (TSpinEdit* edit : placementEdits_)
        connect(edit, &QAbstractSpinBox::editingFinished, this, [this] { undo_.BreakMerge(); });
    double TSettings::*shadeFields[] = {&TSettings::Ka, &TSettings::Kd, &TSettings::Ks, &TSettings::Kp};
    for (std::size_t i = 0; i < shadeEdits_.size(); ++i) {
        double TSettings::*field = shadeFields[i];
        connect(shadeEdits_[i], &QDoubleSpinBox::valueChanged, this,
                [this, field](double value) { session_.Settings.*field = value; });
    }
    connect(shadingBox_, &QComboBox::currentIndexChanged, this,
            [this](int index) { session_.Settings.ShadingType = index; });
    connect(lightingBox_, &QComboBox::currentIndexChanged, this,
            [this](int index) { session_.Settings.LightingType = index; });
    connect(selfShadowBox_, &QCheckBox::toggled, this, [this](bool on) { session_.Settings.SelfShadow = on; });
    for (TSpinEdit* edit : {blendLimitEdit_, blendSharpnessEdit_})
        connect(edit, &QDoubleSpinBox::valueChanged, this,
                [this] { TextureBlendShape(session_, blendLimitEdit_->value(), blendSharpnessEdit_->value()); });
    connect(bakeTypeButtons_, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked)
            session_.Settings.Type = id;
    });

    for (QScrollBar* bar : {viewPanel_->HorizontalBar(), viewPanel_->VerticalBar()}) {
        bar->setContextMenuPolicy(Qt::ActionsContextMenu);
        bar->addAction(actPop1ResetPosition_);
        bar->addAction(actPop1ResetZoom_);
    }
    connect(viewPanel_, &TViewPanel::Resized, this, [this] { RedrawView(); });
    connect(viewPanel_, &TViewPanel::FileDropped, this, &TMainWindow::OpenSourceFile);
    connect(preview_, &TPreviewWidget::FileDropped, this, &TMainWindow::OpenObjectFile);
    connect(client_, &TArrangedPanel::Resized, this, &TMainWindow::ApplyResizeRule);
}

void TMainWindow::Start(const QStringList& arguments)
{
    TSettings& settings = session_.Settings;
    std::ostringstream report;
    try {
        LoadSettings(settings, store_, report);
        LoadThreadsSetting(settings, store_);
        LoadOptionalSettings(settings, store_, report);
    } catch (const std::exception& error) {
        report << error.what() << "\n";
    }
    settingsReport_ = report.str();
    try {
        recent_ = LoadRecentObjects(store_);
    } catch (const std::exception& error) {
        settingsReport_ += std::string(error.what()) + "\n";
    }

    ResetPan(session_.View);
    ResetZoom(session_.View, settings.EditScaleMin);

    const QString first = arguments.isEmpty() ? QString() : arguments.constFirst();
    const QFileInfo firstFile(first);
    if (!first.isEmpty() && firstFile.exists() && !firstFile.isDir()) {
        OpenObjectFile(first);
    } else {
        if (!first.isEmpty())
            ShowWarningWhenShown(
                tr("%1 is not a file that can be opened; the default sphere is shown instead.").arg(first));
        RunLong([this] { BuildStartObject(session_, *progress_); });
    }
    // A start-up load cancelled or failed leaves no object: the sphere stands in.
    if (session_.Work.LoadedObject.Parts.empty())
        RunLong([this] { BuildStartObject(session_, *progress_); });
    PlaceLoadedObject(session_);

    // ApplyOverwriteOption: the save dialogs ask before replacing a file only when saves replace.
    askBeforeOverwrite_ = settings.FileOverWrite;
    if (settings.MaximizedWindow)
        setWindowState(windowState() | Qt::WindowMaximized);
    ShowModeGroup();
    PlaceProgressBar();
    UpdateStatusBar();
    PressDirectionButton(directions_, settings.SoDir);
    HighlightDirectionButton();

    // The controls take the settings; a changed value runs its handler as a user's change would.
    const double angles[] = {settings.RotateX, settings.RotateY, settings.RotateZ};
    for (std::size_t axis = 0; axis < 3; ++axis)
        rotationEdits_[axis]->setValue(angles[axis]);
    const double shades[] = {settings.Ka, settings.Kd, settings.Ks, settings.Kp};
    for (std::size_t i = 0; i < shadeEdits_.size(); ++i)
        shadeEdits_[i]->setValue(shades[i]);
    shadingBox_->setCurrentIndex(settings.ShadingType);
    lightingBox_->setCurrentIndex(settings.LightingType);
    selfShadowBox_->setChecked(settings.SelfShadow);
    if (QAbstractButton* type = bakeTypeButtons_->button(settings.Type))
        type->setChecked(true);
    const double limit = settings.BlendLimit, sharpness = settings.BlendSharpness;
    blendLimitEdit_->setValue(limit);
    blendSharpnessEdit_->setValue(sharpness);

    SetupScrollBars();
    session_.Work.MeshDirty = true;
    LightFromCamera(session_.Camera);
    // What start-up did is where the user begins: nothing to undo, nothing unsaved.
    undo_.Clear();
    undo_.MarkSaved();
    UpdateUndoNote();
    UpdateTitle();
    UpdateActions();
}

// --- Window-side operations ----------------------------------------------------------------

void TMainWindow::UpdateStatusBar()
{
    const std::array<std::string, 4> texts = StatusTexts(session_);
    for (std::size_t i = 0; i < texts.size(); ++i)
        statusPanels_[i]->setText(FromPath(texts[i]));
}

void TMainWindow::ShowModeGroup()
{
    const bool shadow = session_.State.ShadowMode;
    shadeGroup_->setVisible(shadow);
    bakeTypeGroup_->setVisible(!shadow);
    blendGroup_->setVisible(!shadow);
    if (!shadow)
        RedrawView();
}

void TMainWindow::RedrawView()
{
    session_.Work.ViewDirty = false;
    TTextureViewImage* image = viewPanel_->Image();
    DrawTextureView(image->Surface(), image->width(), image->height(), session_.View, session_.Work.CurrentObject,
                    session_.Settings.SoDir, session_.Sources, &viewLayout_);
    image->update();
    ++viewRedraws_;
    ShowPlacement();
}

void TMainWindow::ShowPlacement()
{
    placementSync_ = false;
    const TSourcePlacement& placement = CurrentPlacement(session_);
    const double values[] = {placement.XOffset, placement.YOffset, placement.XSize, placement.YSize};
    for (std::size_t i = 0; i < placementEdits_.size(); ++i)
        placementEdits_[i]->setValue(values[i]);
    placementSync_ = true;
}

void TMainWindow::HighlightDirectionButton()
{
    const int tag = session_.Settings.SoDir;
    if (tag < 0 || tag >= kShadowTag)
        return;
    const QToolButton* button = directions_.ByTag[std::size_t(tag)];
    highlight_->move(button->x() - 1, button->y() - 1);
}

void TMainWindow::SetupScrollBars()
{
    for (QScrollBar* bar : {viewPanel_->HorizontalBar(), viewPanel_->VerticalBar()}) {
        bar->setRange(0, 100);
        bar->setPageStep(10);
    }
    connect(viewPanel_->HorizontalBar(), &QScrollBar::valueChanged, this,
            [this](int position) { ScrollBarChanged(TViewAxis::Horizontal, position); });
    connect(viewPanel_->VerticalBar(), &QScrollBar::valueChanged, this,
            [this](int position) { ScrollBarChanged(TViewAxis::Vertical, position); });
    SyncScrollBars();
}

void TMainWindow::SyncScrollBars()
{
    scrollSync_ = false;
    const TScrollPositions positions = PanToScroll(session_.View);
    viewPanel_->HorizontalBar()->setValue(positions.Horizontal);
    viewPanel_->VerticalBar()->setValue(positions.Vertical);
    scrollSync_ = true;
}

void TMainWindow::ScrollBarChanged(TViewAxis axis, int position)
{
    if (!scrollSync_)
        return;
    ScrollToPan(session_.View, axis, position);
    RedrawView();
}

void TMainWindow::ShowSaveNotices()
{
    const std::string notices = TakeSaveNotices(session_.State);
    if (!notices.empty())
        prompts_.ShowWarning(this, FromPath(notices));
}

void TMainWindow::PlaceProgressBar()
{
    const QStatusBar* bar = statusBar();
    std::array<int, 4> widths = kStatusWidths;
    const int design = kStatusWidths[0] + kStatusWidths[1] + kStatusWidths[2] + kStatusWidths[3];
    // A bar narrower than the design (a large scale factor on a small screen): the three file
    // panels give up width, the size panel keeps its text, the progress bar a little room.
    const int fit = bar->width() - 60;
    if (fit < design) {
        widths[3] = std::max(kStatusWidths[3] * fit / design, statusPanels_[3]->sizeHint().width());
        const int rest = std::max(0, fit - widths[3]);
        for (std::size_t i = 0; i < 3; ++i)
            widths[i] = std::max(40, kStatusWidths[i] * rest / (design - kStatusWidths[3]));
    }
    int left = 2;
    for (std::size_t i = 0; i < statusPanels_.size(); ++i) {
        statusPanels_[i]->setGeometry(left - 2, 0, widths[i], bar->height());
        left += widths[i];
    }
    const int room = bar->width() - left - 4;
    int barWidth = room > 0 ? bar->width() - left - 15 : 0;
    const int height = std::max(0, bar->height() - 4);
    if (cancelButton_->isVisible() || busy_) {
        // While work runs its Cancel button takes the right end of the bar's room.
        const int buttonWidth = std::min(barWidth, cancelButton_->sizeHint().width() + 8);
        barWidth -= buttonWidth + 2;
        cancelButton_->setGeometry(left + std::max(0, barWidth) + 2, 1, buttonWidth, bar->height() - 2);
    }
    progressBar_->setGeometry(left, 2, std::max(0, barWidth), height);
}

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
    RunIdle(session_.Work, {[this] { RedrawView(); }, [this] { preview_->BuildScene(session_.Work.CurrentObject); },
                            [this] {
                                preview_->RefreshTextures(session_.Textures, TextureComposeOptions(session_),
                                                          session_.Settings.FullBright, SessionParallel(session_));
                            }});
    UpdateActions();
    inIdle_ = false;
}

void TMainWindow::UpdateActions()
{
    const bool free = !busy_;
    const bool shadow = session_.State.ShadowMode;
    const TSettings& settings = session_.Settings;
    for (QAction* action : {actFileOpenObject_, actTextureReset_, actTextureOpen_, actTextureSave_, actTextureGrid_,
                            actTextureFullBright_, actSourceReset_, actSourceResetAll_, actLayerVisible_})
        action->setEnabled(free);
    actEditUndo_->setEnabled(free && undo_.CanUndo());
    actEditUndo_->setText(undo_.CanUndo() ? tr("Undo %1").arg(QString::fromStdString(undo_.UndoLabel())) : tr("Undo"));
    actEditRedo_->setEnabled(free && undo_.CanRedo());
    actEditRedo_->setText(undo_.CanRedo() ? tr("Redo %1").arg(QString::fromStdString(undo_.RedoLabel())) : tr("Redo"));
    actTextureBake_->setEnabled(free && !shadow);
    actTextureShadow_->setEnabled(free && shadow);
    actSourceOpen_->setEnabled(free && !shadow);
    actSourceSave_->setEnabled(free && !shadow);
    for (QAction* flip : actSourceFlip_)
        flip->setEnabled(free && !shadow && !CurrentSourceEmpty(session_));
    actTextureGrid_->setChecked(settings.MeshTexure);
    actTextureFullBright_->setChecked(settings.FullBright);
    const std::pair<QAction*, bool> seams[] = {{actTextureBlend_, settings.Blend == 1},
                                               {actTextureMatchColours_, settings.MatchColours},
                                               {actTextureSourceAlpha_, settings.SourceAlpha},
                                               {actTextureFillUnseen_, settings.FillUnseen}};
    for (const auto& [action, on] : seams) {
        action->setEnabled(free);
        action->setChecked(on);
    }
    blendGroup_->setEnabled(free);
    for (std::size_t i = 0; i < kSizeTags.size(); ++i) {
        actTextureSize_[i]->setEnabled(free);
        actTextureSize_[i]->setChecked(kSizeTags[i] == settings.TxWidth);
        actTextureResolution_[i]->setEnabled(free);
        actTextureResolution_[i]->setChecked(kSizeTags[i] == settings.DepthMapWidth);
    }
    const bool visible = LayerVisible(session_);
    actLayerVisible_->setChecked(visible);
    visibleBox_->setChecked(visible);
    visibleBox_->setEnabled(actLayerVisible_->isEnabled());
}

// --- Long operations and errors ------------------------------------------------------------

template <class Work> bool TMainWindow::RunLong(Work&& work, bool* cancelled)
{
    busy_ = true;
    progress_->ClearCancel();
    progressBar_->setTextVisible(false);
    cancelButton_->show();
    PlaceProgressBar();
    SetControlsBusy(true);
    UpdateActions();
    bool done = false;
    bool stopped = false;
    try {
        done = Guarded(work);
    } catch (const TWorkCancelled&) {
        stopped = true;
    }
    progress_->ClearCancel();
    progress_->SetPosition(0);
    busy_ = false;
    cancelButton_->hide();
    PlaceProgressBar();
    if (stopped) {
        // Said where the progress was shown, until the next long command.
        progressBar_->setFormat(tr("Cancelled"));
        progressBar_->setTextVisible(true);
    }
    SetControlsBusy(false);
    UpdateActions();
    if (cancelled)
        *cancelled = stopped;
    if (closePending_) {
        closePending_ = false;
        QTimer::singleShot(0, this, &QWidget::close);
    }
    return done;
}

template <class Work> bool TMainWindow::RunLongStep(const char* label, TUndoSnapshot before, Work&& work)
{
    bool cancelled = false;
    const bool done = RunLong(work, &cancelled);
    if (done)
        PushStep(label, std::move(before));
    else if (cancelled)
        ExchangeSnapshot(session_, before);
    return done;
}

void TMainWindow::CancelWork()
{
    if (busy_)
        progress_->RequestCancel();
}

void TMainWindow::SetControlsBusy(bool busy)
{
    // The right panel changes directions, layers, bake settings and placements; the left one
    // the rotation and the light.
    rightPanel_->setEnabled(!busy);
    for (TSpinEdit* edit : rotationEdits_)
        edit->setEnabled(!busy);
    lightButton_->setEnabled(!busy);
}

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

template <class Step>
bool TMainWindow::GuardedStep(const char* label, TUndoSnapshot before, Step&& step, std::string mergeKey)
{
    if (!Guarded(step))
        return false;
    PushStep(label, std::move(before), std::move(mergeKey));
    return true;
}

void TMainWindow::PushStep(const char* label, TUndoSnapshot before, std::string mergeKey)
{
    undo_.Push(label, std::move(before), std::move(mergeKey));
    UpdateUndoNote();
    UpdateActions();
}

// --- Undo and redo -------------------------------------------------------------------------

void TMainWindow::UndoCommand()
{
    // A drag under way owns the placement until its button comes up.
    if (busy_ || input_->DragMode() != kDragNone || !undo_.Undo(session_))
        return;
    ShowRestoredState();
}

void TMainWindow::RedoCommand()
{
    if (busy_ || input_->DragMode() != kDragNone || !undo_.Redo(session_))
        return;
    ShowRestoredState();
}

void TMainWindow::ShowRestoredState()
{
    ShowRotation();
    UpdateStatusBar();
    UpdateTitle();
    UpdateUndoNote();
    UpdateActions();
    RedrawView();
}

void TMainWindow::ShowRotation()
{
    // The fields show the angles without taking them as a user's change.
    showingRotation_ = true;
    const double angles[] = {session_.Settings.RotateX, session_.Settings.RotateY, session_.Settings.RotateZ};
    for (std::size_t axis = 0; axis < 3; ++axis)
        rotationEdits_[axis]->setValue(angles[axis]);
    showingRotation_ = false;
}

void TMainWindow::UpdateUndoNote()
{
    constexpr double kMiB = 1024.0 * 1024.0;
    prompts_.SetUndoMemoryText(tr("Undo history: %1 of %2 MiB in %3 steps")
                                   .arg(double(undo_.Bytes()) / kMiB, 0, 'f', 1)
                                   .arg(double(undo_.Cap()) / kMiB, 0, 'f', 0)
                                   .arg(undo_.UndoCount() + undo_.RedoCount()));
}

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

void TMainWindow::OpenRecentMenu()
{
    recentMenu_->clear();
    for (const std::string& recent : recent_) {
        const QString path = FromPath(recent);
        QAction* action = recentMenu_->addAction(QFileInfo(path).fileName());
        action->setToolTip(path);
        action->setStatusTip(path);
        connect(action, &QAction::triggered, this, [this, path] {
            if (busy_)
                return;
            if (!QFileInfo(path).isFile()) {
                RemoveRecentObject(recent_, ToPath(path));
                recentChanged_ = true;
                prompts_.ShowWarning(this, tr("%1 no longer exists; it is taken off the recent objects.").arg(path));
                return;
            }
            OpenObjectFile(path);
        });
    }
    if (recent_.empty())
        recentMenu_->addAction(tr("(none)"))->setEnabled(false);
}

void TMainWindow::RememberRecent(const QString& path)
{
    AddRecentObject(recent_, ToPath(QFileInfo(path).absoluteFilePath()));
    recentChanged_ = true;
}

void TMainWindow::OpenObject()
{
    if (busy_)
        return;
    const QString path = prompts_.AskOpenFileName(this, tr("Load Object File / Sculpted Prim File"), kObjectFilter);
    if (!path.isEmpty())
        OpenObjectFile(path);
}

void TMainWindow::OpenObjectFile(const QString& path)
{
    if (busy_)
        return;
    TLoadReport report;
    const bool done = RunLongStep("Open Object", CaptureObject(session_),
                                  [&] { report = ::OpenObjectFile(session_, ToPath(path), *progress_); });
    UpdateStatusBar();
    UpdateTitle();
    if (!done)
        return;
    if (!report.Read.Problems.empty())
        prompts_.ShowError(this, FromPath(report.Read.ProblemList()));
    else if (report.DefaultSphere)
        ShowWarningWhenShown(tr("%1\nThe default sphere is shown instead.")
                                 .arg(report.Read.Message.empty() ? path : FromPath(report.Read.Message)));
    else
        RememberRecent(path);
}

void TMainWindow::OpenSourceFile(const QString& path)
{
    if (busy_)
        return;
    if (GuardedStep("Open Source", CaptureSource(session_, session_.Settings.SoDir),
                    [&] { ::OpenSourceFile(session_, ToPath(path)); }))
        UpdateStatusBar();
}

void TMainWindow::TextureResetCommand()
{
    if (busy_)
        return;
    GuardedStep("Reset Texture", CaptureAllLayers(session_), [this] { TextureReset(session_); });
    UpdateStatusBar();
}

void TMainWindow::TextureOpenCommand()
{
    if (busy_ || session_.Work.CurrentObject.Parts.empty())
        return;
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

bool TMainWindow::TextureSaveCommand()
{
    if (busy_)
        return false;
    const auto answer = prompts_.AskSaveFileName(this, tr("Save Texture"), kTextureSaveFilter, askBeforeOverwrite_);
    if (!answer)
        return false;
    const std::string path =
        ReplaceExtension(ToPath(answer->FileName), SaveExtension(TSaveKind::Texture, answer->FilterIndex));
    if (!Guarded([&] { TextureSave(session_, path); }))
        return false;
    undo_.MarkSaved();
    ShowSaveNotices();
    UpdateStatusBar();
    return true;
}

void TMainWindow::TextureSizeCommand(int width)
{
    if (busy_)
        return;
    GuardedStep("Texture Size", CaptureTextureSet(session_), [&] { TextureSize(session_, width); });
    UpdateStatusBar();
}

void TMainWindow::TextureResolutionCommand(int width)
{
    if (busy_)
        return;
    TextureResolution(session_, width);
    UpdateStatusBar();
}

void TMainWindow::TextureBakeCommand()
{
    if (busy_ || session_.State.ShadowMode)
        return;
    RunLongStep("Bake", CaptureLayer(session_, session_.Settings.SoDir), [this] { TextureBake(session_, *progress_); });
    UpdateStatusBar();
}

void TMainWindow::TextureShadowCommand()
{
    if (busy_ || !session_.State.ShadowMode)
        return;
    RunLongStep("Bake Shadow", CaptureLayer(session_, kShadowLayer),
                [this] { TextureBakeShadow(session_, *progress_); });
    UpdateStatusBar();
}

void TMainWindow::SourceResetCommand(bool all)
{
    if (busy_)
        return;
    if (all)
        GuardedStep("Reset All Sources", CaptureAllSources(session_), [this] { SourceResetAll(session_); });
    else
        GuardedStep("Reset Source", CaptureSource(session_, session_.Settings.SoDir),
                    [this] { SourceReset(session_); });
    UpdateStatusBar();
}

void TMainWindow::SourceOpenCommand()
{
    if (busy_ || session_.State.ShadowMode)
        return;
    const QString path = prompts_.AskOpenFileName(this, tr("Load Source Texture"), kImageFilter);
    if (!path.isEmpty())
        OpenSourceFile(path);
}

void TMainWindow::SourceSaveCommand()
{
    if (busy_ || session_.State.ShadowMode)
        return;
    const auto answer =
        prompts_.AskSaveFileName(this, tr("Save Source Texture"), kSourceSaveFilter, askBeforeOverwrite_);
    if (!answer)
        return;
    const std::string path =
        ReplaceExtension(ToPath(answer->FileName), SaveExtension(TSaveKind::Source, answer->FilterIndex));
    std::string problem;
    const int result = SourceSave(session_, path, &problem);
    ShowSaveNotices();
    if (result != 0)
        prompts_.ShowError(this, FromPath(problem));
    UpdateStatusBar();
}

void TMainWindow::SourceFlipCommand(int tag)
{
    if (busy_ || session_.State.ShadowMode || CurrentSourceEmpty(session_))
        return;
    const char* labels[] = {"Rotate Source", "Flip Source Horizontally", "Flip Source Vertically"};
    if (tag >= 0 && tag < 3)
        GuardedStep(labels[tag], CaptureSource(session_, session_.Settings.SoDir), [&] { SourceFlip(session_, tag); });
}

void TMainWindow::LayerVisibleCommand(bool visible)
{
    if (busy_)
        return;
    GuardedStep(visible ? "Show Layer" : "Hide Layer", CaptureVisibility(session_, CurrentLayer(session_)),
                [&] { SetLayerVisible(session_, visible); });
}

void TMainWindow::DirectionClicked(int tag)
{
    if (busy_)
        return;
    // Shadow leaves SoDir and the highlight on the last direction.
    if (tag == kShadowTag) {
        EnterShadowMode(session_);
        bakeButton_->setText(actTextureShadow_->text());
    } else {
        SelectSource(session_, tag);
        bakeButton_->setText(actTextureBake_->text());
        HighlightDirectionButton();
    }
    ShowModeGroup();
}

void TMainWindow::RotationChanged(int axis, double value)
{
    if (busy_ || showingRotation_)
        return;
    // Typing a number or holding a spin button is one step until the field is left.
    GuardedStep(
        "Rotate Object", CaptureRotation(session_), [&] { SetRotation(session_, axis, value); },
        "rotation" + std::to_string(axis));
}

void TMainWindow::PlacementChanged()
{
    if (!placementSync_ || busy_)
        return;
    const TSourcePlacement typed{placementEdits_[0]->value(), placementEdits_[1]->value(), placementEdits_[2]->value(),
                                 placementEdits_[3]->value()};
    if (!(typed == CurrentPlacement(session_)))
        GuardedStep(
            "Placement", CapturePlacement(session_, session_.Settings.SoDir),
            [&] { SetCurrentPlacement(session_, typed); }, "placement" + std::to_string(session_.Settings.SoDir));
    RedrawView();
}

bool TMainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && watched == statusBar())
        PlaceProgressBar();
    return QMainWindow::eventFilter(watched, event);
}

void TMainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    viewPanel_->setFocus();
    if (!settingsReport_.empty()) {
        const QString report = FromPath(std::exchange(settingsReport_, std::string()));
        QTimer::singleShot(0, this, [this, report] { prompts_.ShowWarning(this, report); });
    }
}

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
    QMainWindow::closeEvent(event);
}
