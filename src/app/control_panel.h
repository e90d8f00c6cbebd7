#pragma once

#include <array>

#include <QString>

#include "app/arranged_panel.h"
#include "app/direction_buttons.h"
#include "bake/sources.h"
#include "session/settings.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QToolButton;
class TSpinEdit;

// The main window's right panel ("Panel2"): the direction buttons with the highlight behind the
// current one, the Visible box of the current layer, the Bake button, the bake type and the
// blend's shape outside Shadow mode or the shade values in it, the current source's camera
// distance with its From the Photo box outside Shadow mode, and the four placement fields at the
// bottom. The bake type and the shade values it writes into the settings it was given; the
// rest it offers as signals for the window's commands.
class TControlPanel final : public TArrangedPanel {
    Q_OBJECT
public:
    static constexpr int kWidth = 137;

    // settings must outlive the panel. bakeCaption and shadowCaption are the Bake button's text
    // outside and in Shadow mode.
    TControlPanel(QWidget* parent, TSettings& settings, const QString& bakeCaption, const QString& shadowCaption);

    // The fields take the settings: each changed value runs its handler as a user's change
    // would, the blend's limit and sharpness as the settings held them before.
    void ShowSettings();
    // The shade values in Shadow mode, the bake type and the blend outside it; the Bake
    // button's caption to match.
    void ShowMode(bool shadow);
    // Presses the button of direction 0 to 5 and moves the highlight behind it; the Shadow
    // button leaves the highlight where it was.
    void ShowDirection(int direction);
    // The placement fields show placement without taking it as a user's change.
    void ShowPlacement(const TSourcePlacement& placement);
    // What the placement fields hold.
    TSourcePlacement TypedPlacement() const;
    // The Distance field and the From the Photo box show the current source's camera without
    // taking it as a user's change: distance (0 far away), the nearest distance the object allows
    // (where a step up from 0 goes, a step down from it going back to 0), the box checked and the
    // field read-only while the distance follows the photo, the box enabled when the picture
    // carries a focal length.
    void ShowDistance(double distance, double nearest, bool fromPhoto, bool photoHasLens);
    double TypedDistance() const;
    void ShowLayerVisible(bool visible, bool enabled);
    void SetBlendEnabled(bool enabled);

    // While off, a change of a placement field is the program's own write: PlacementEdited is
    // not sent. Off only inside ShowPlacement.
    bool PlacementSyncEnabled() const { return placementSync_; }
    void SetPlacementSyncEnabled(bool on) { placementSync_ = on; }

signals:
    void DirectionClicked(int tag); // 0 to 5 a direction, kShadowTag Shadow
    void BakeClicked();
    void LayerVisibleClicked(bool visible);
    void BlendShapeChanged(double limitDegrees, double sharpness);
    void PlacementEdited();
    void PlacementFieldLeft(); // editing of a placement field ended
    // A distance typed (sent when the typing ends) or stepped to.
    void DistanceEdited(double distance);
    void FromPhotoClicked(bool on);

private:
    // The panel's minimum height: the mode's groups under the Bake button and the fields kept at
    // the bottom, with the design's gap between them. A shorter panel is scrolled
    // (TPanelScroller) rather than laid over itself.
    void KeepContentHeight(bool shadow);
    void CreateBakeGroups();
    void CreateShadeGroup();
    void CreatePlacementFields();
    void CreateDistanceFields();

    TSettings& settings_;
    QString bakeCaption_;
    QString shadowCaption_;
    bool placementSync_ = false; // off until the first ShowPlacement

    TDirectionCross directions_;
    THighlightShape* highlight_ = nullptr;
    QCheckBox* visibleBox_ = nullptr;
    QToolButton* bakeButton_ = nullptr;
    QGroupBox* bakeTypeGroup_ = nullptr;
    QButtonGroup* bakeTypeButtons_ = nullptr;
    QGroupBox* shadeGroup_ = nullptr;
    QGroupBox* blendGroup_ = nullptr;
    TSpinEdit* blendLimitEdit_ = nullptr;       // "Blend Limit", degrees
    TSpinEdit* blendSharpnessEdit_ = nullptr;   // "Blend Sharpness"
    std::array<TSpinEdit*, 4> shadeEdits_ = {}; // Ka, Kd, Ks, Kp
    QComboBox* shadingBox_ = nullptr;
    QComboBox* lightingBox_ = nullptr;
    QCheckBox* selfShadowBox_ = nullptr;
    std::array<TSpinEdit*, 4> placementEdits_ = {}; // X Offset, Y Offset, X Size, Y Size
    QLabel* distanceLabel_ = nullptr;
    TSpinEdit* distanceEdit_ = nullptr;
    QCheckBox* fromPhotoBox_ = nullptr;
    bool distanceSync_ = false; // off while ShowDistance writes
};
