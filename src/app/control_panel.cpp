/*
 * Builds the side panel of direction buttons, bake and shade options, placement and distance
 * fields, and keeps it in step with the settings and the current source. Edits to the shade,
 * shading and bake type options go straight into settings_, while placement, distance, blend and
 * button actions leave as signals. The Show functions carry values the other way, and two sync
 * flags keep placement and distance updates from coming back as edits. Groups hang from the top
 * and fields stand on the bottom, so the minimum height, which depends on the mode, keeps them
 * apart.
 */
#include "app/control_panel.h"

#include <algorithm>
#include <cmath>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QToolButton>

#include "app/spin_edit.h"

namespace {

// How far above the panel's bottom the placement fields and the Distance field begin, and the
// gap between the Bake button and the groups under it, which the bottom fields keep too.
constexpr int kPlacementFieldsHeight = 137;
// The 56 pixels this adds to the placement fields' height hold the distance field, from 193 to 165
// above the bottom, and the check box, from 162 to 144.
constexpr int kDistanceFieldsHeight = 193;
constexpr int kGroupGap = 6;

// The camera distance: 0 or from the nearest the object allows on, so a step from 0 goes to the
// nearest and one below it back to 0. Typed values are sent once the typing ends, as a half
// typed one would be refused.
class TDistanceEdit final : public TSpinEdit {
public:
    explicit TDistanceEdit(QWidget* parent) : TSpinEdit(parent, 0.0, kMaxSourceDistance, 0.1, 3)
    {
        setKeyboardTracking(false);
    }

    // Rounded up to the decimals shown, so that the value stepped to is allowed.
    void SetNearest(double nearest) { nearest_ = std::ceil(nearest * 1000.0 - 1e-6) / 1000.0; }

    void stepBy(int steps) override
    {
        // With nearest_ at 0.124, stepping up from 0 gives 0.124 however many steps are asked for,
        // and one step of 0.1 down from 0.2 would give 0.1, below the nearest, so it gives 0.
        // Other steps are the usual ones.
        if (value() == 0 && steps > 0)
            setValue(nearest_);
        else if (steps < 0 && value() + steps * singleStep() < nearest_)
            setValue(0);
        else
            TSpinEdit::stepBy(steps);
    }

private:
    // SetNearest turns 0.1234 into 0.124. The 1e-6 it takes off first keeps a value already at
    // three decimals from being pushed up to the next by floating-point noise.
    double nearest_ = kMinSourceDistance;
};

} // namespace

TControlPanel::TControlPanel(QWidget* parent, TSettings& settings, const QString& bakeCaption,
                             const QString& shadowCaption)
    : TArrangedPanel(parent), settings_(settings), bakeCaption_(bakeCaption), shadowCaption_(shadowCaption)
{
    setObjectName("Panel2");
    setFixedWidth(kWidth);

    directions_ = CreateDirectionCross(this, QPoint(0, 0), 62);
    highlight_ = new THighlightShape(this);
    // Behind the buttons, so that only its rim shows around the one ShowDirection puts it under.
    highlight_->lower();

    visibleBox_ = new QCheckBox(tr("Visible"), this);
    visibleBox_->setObjectName("CheckBox2");
    visibleBox_->setToolTip(tr("Show the current layer on the texture"));
    // As wide as its text needs in this style and font: from where the design puts it, or further
    // left (never over the -Z button) when the panel's edge would cut it.
    const QSize visibleSize(visibleBox_->sizeHint().width(), std::max(17, visibleBox_->sizeHint().height()));
    visibleBox_->setGeometry(std::clamp(kWidth - visibleSize.width() - 1, 70, 82), 81, visibleSize.width(),
                             visibleSize.height());

    bakeButton_ = new QToolButton(this);
    bakeButton_->setObjectName("SpeedButton7");
    bakeButton_->setToolTip(tr("Bake the current source onto its layer (Ctrl+B), or in Shadow mode the shadow layer "
                               "from the preview's light (Ctrl+D)"));
    bakeButton_->setText(bakeCaption_);
    // A click on Bake leaves the keyboard focus where it was.
    bakeButton_->setFocusPolicy(Qt::NoFocus);
    bakeButton_->setGeometry(6, 108, 126, 30);

    // The order matters: CreateDistanceFields wraps the Arrange function that
    // CreatePlacementFields sets, and KeepContentHeight measures the groups, so they must exist by
    // then.
    CreateBakeGroups();
    CreateShadeGroup();
    CreatePlacementFields();
    CreateDistanceFields();
    KeepContentHeight(false);

    // The clicked signals come from the user's clicks and not from setChecked, so the Show
    // functions can set the check boxes without a guard.
    connect(directions_.Group, &QButtonGroup::idClicked, this, &TControlPanel::DirectionClicked);
    connect(bakeButton_, &QToolButton::clicked, this, &TControlPanel::BakeClicked);
    connect(visibleBox_, &QCheckBox::clicked, this, &TControlPanel::LayerVisibleClicked);
    // Either field sends both values, so a receiver gets the whole shape each time.
    for (TSpinEdit* edit : {blendLimitEdit_, blendSharpnessEdit_})
        connect(edit, &QDoubleSpinBox::valueChanged, this,
                [this] { emit BlendShapeChanged(blendLimitEdit_->value(), blendSharpnessEdit_->value()); });
    // Changing the choice toggles two buttons, the one released and the one pressed; only the
    // pressed one's id is stored.
    connect(bakeTypeButtons_, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked)
            settings_.Type = id;
    });
    // In the order of shadeEdits_, which CreateShadeGroup and ShowSettings share: Ka, Kd, Ks, Kp.
    double TSettings::*shadeFields[] = {&TSettings::Ka, &TSettings::Kd, &TSettings::Ks, &TSettings::Kp};
    for (std::size_t i = 0; i < shadeEdits_.size(); ++i) {
        // Copied for the lambda to capture by value, as the array is gone once the constructor
        // returns.
        double TSettings::*field = shadeFields[i];
        connect(shadeEdits_[i], &QDoubleSpinBox::valueChanged, this,
                [this, field](double value) { settings_.*field = value; });
    }
    connect(shadingBox_, &QComboBox::currentIndexChanged, this, [this](int index) { settings_.ShadingType = index; });
    connect(lightingBox_, &QComboBox::currentIndexChanged, this, [this](int index) { settings_.LightingType = index; });
    connect(selfShadowBox_, &QCheckBox::toggled, this, [this](bool on) { settings_.SelfShadow = on; });
    for (TSpinEdit* edit : placementEdits_) {
        connect(edit, &QDoubleSpinBox::valueChanged, this, [this] {
            // The flag is read when the signal arrives, so it holds back just the changes made
            // inside ShowPlacement.
            if (placementSync_)
                emit PlacementEdited();
        });
        // This comes when a field is left or Enter is pressed, even if its value did not change.
        connect(edit, &QAbstractSpinBox::editingFinished, this, &TControlPanel::PlacementFieldLeft);
    }
    connect(distanceEdit_, &QDoubleSpinBox::valueChanged, this, [this](double distance) {
        if (distanceSync_)
            emit DistanceEdited(distance);
    });
    connect(fromPhotoBox_, &QCheckBox::clicked, this, &TControlPanel::FromPhotoClicked);
}

void TControlPanel::CreateBakeGroups()
{
    bakeTypeGroup_ = new QGroupBox(tr("Bake Type"), this);
    bakeTypeGroup_->setObjectName("GroupBox2");
    bakeTypeGroup_->setGeometry(6, 144, 126, 62);
    // A button group is exclusive by default. The ids given below are what settings_.Type holds: 0
    // for Sunrays, 1 for X-ray.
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
    blendGroup_ = new QGroupBox(tr("Blend"), this);
    blendGroup_->setObjectName("GroupBoxBlend");
    // Begins 6 pixels below the Bake Type group, which ends at 144 + 62 = 206. Both make way for
    // the shade group in Shadow mode.
    blendGroup_->setGeometry(6, 212, 126, 72);
    const QString blendCaptions[] = {tr("Limit"), tr("Sharp.")};
    for (int i = 0; i < 2; ++i) {
        const int y = 18 + 26 * i;
        QLabel* label = AddLabel(blendGroup_, blendCaptions[i]);
        // Centres the label on its 24 pixel field: a label 16 high moves down by 4.
        label->move(6, y + (24 - label->height()) / 2);
        // The limit goes in whole degrees, the sharpness in halves with one decimal.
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
}

void TControlPanel::CreateShadeGroup()
{
    shadeGroup_ = new QGroupBox(tr("Shade Value"), this);
    shadeGroup_->setObjectName("GroupBox1");
    // Lies over the place of the Bake Type and Blend groups, so it starts hidden and ShowMode
    // shows either this group or those two.
    shadeGroup_->setGeometry(6, 144, 126, 235);
    shadeGroup_->hide();
    const char* shadeNames[] = {"BMDSpinEditKa", "BMDSpinEditKd", "BMDSpinEditKs", "BMDSpinEditKp"};
    const QString shadeCaptions[] = {tr("Ambient"), tr("Diffuse"), tr("Specular"), tr("Sp. Exp ")};
    const TRange<double> shadeRanges[] = {kShadeFactorRange, kShadeFactorRange, kShadeFactorRange, kKpRange};
    const QString shadeTips[] = {tr("How much light the shadow bake gives every surface"),
                                 tr("How much the light facing a surface brightens it"),
                                 tr("How bright the light's highlights are"), tr("How small the highlights are")};
    for (std::size_t i = 0; i < shadeEdits_.size(); ++i) {
        // The rows begin at 18, 44, 70 and 96; the last field ends at 120, just above the Shading
        // label at 124.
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
    // The index of the chosen entry is stored as settings_.ShadingType, so reordering the entries
    // changes what a stored setting means.
    shadingBox_->addItems({tr("Flat"), tr("Gouraud"), tr("Phong")});
    shadingBox_->setGeometry(6, 139, 114, 22);
    AddLabel(shadeGroup_, tr("Lighting"))->move(6, 165);
    lightingBox_ = new QComboBox(shadeGroup_);
    lightingBox_->setObjectName("ComboBox2");
    lightingBox_->setToolTip(tr("The lighting model of the shadow bake"));
    // The position here is the value of settings_.LightingType, under the same rule as the shading
    // list.
    lightingBox_->addItems({tr("Lambert"), tr("Phong-Blinn"), tr("Oren-Nayar"), tr("Cook-Torrance")});
    lightingBox_->setGeometry(6, 180, 114, 22);
    selfShadowBox_ = new QCheckBox(tr("Self Shadow"), shadeGroup_);
    selfShadowBox_->setObjectName("CheckBox1");
    selfShadowBox_->setToolTip(tr("Let the object cast shadows on itself"));
    selfShadowBox_->setGeometry(6, 209, 114, 18);
}

void TControlPanel::CreatePlacementFields()
{
    const char* placementNames[] = {"BMDSpinEdit6", "BMDSpinEdit7", "BMDSpinEdit8", "BMDSpinEdit9"};
    const QString placementCaptions[] = {tr("X Offset"), tr("Y Offset"), tr("X Size"), tr("Y Size")};
    const QString placementTips[] = {tr("Where the source's left edge lies"), tr("Where the source's top edge lies"),
                                     tr("How wide the source is laid on the object"),
                                     tr("How high the source is laid on the object")};
    // An array object, unlike pointers to local storage, can be copied into the Arrange lambda,
    // which runs long after this function has returned.
    std::array<QLabel*, 4> labels = {};
    for (std::size_t i = 0; i < placementEdits_.size(); ++i) {
        // Indices 0 and 1 are the offsets, 2 and 3 the sizes; ShowPlacement and TypedPlacement
        // rely on the same order.
        const bool size = i >= 2;
        labels[i] = AddLabel(this, placementCaptions[i]);
        const TRange<double> range = size ? kPlacementSizeRange : kPlacementOffsetRange;
        placementEdits_[i] = new TSpinEdit(this, range.Min, range.Max, 0.001, 5);
        placementEdits_[i]->setObjectName(placementNames[i]);
        placementEdits_[i]->setToolTip(placementTips[i]);
    }
    // From the top: X Size, Y Size, X Offset, Y Offset, kept at the bottom.
    Arrange = [this, labels](QSize size) {
        const int h = size.height();
        // Indexed like placementEdits_, so not in screen order. At height 600 the offsets lie at
        // 531 and 565 and the sizes at 463 and 497: 34 pixels from row to row, with 7 left under
        // the last.
        const int rows[] = {h - 69, h - 35, h - kPlacementFieldsHeight, h - 103};
        for (std::size_t i = 0; i < placementEdits_.size(); ++i) {
            placementEdits_[i]->setGeometry(52, rows[i], 79, 28);
            labels[i]->move(4, rows[i] + (28 - labels[i]->height()) / 2);
        }
    };
}

void TControlPanel::CreateDistanceFields()
{
    distanceLabel_ = AddLabel(this, tr("Distance"));
    // ShowDistance casts this pointer back to TDistanceEdit, so it must stay one.
    distanceEdit_ = new TDistanceEdit(this);
    distanceEdit_->setObjectName("SpinEditDistance");
    distanceEdit_->setToolTip(tr("How far from the object's centre the camera stood, in object units; 0 for far "
                                 "away"));
    fromPhotoBox_ = new QCheckBox(tr("From the photo"), this);
    fromPhotoBox_->setObjectName("CheckBoxFromPhoto");
    fromPhotoBox_->setToolTip(tr("Take the distance from the lens the photo's EXIF data names, as wide as the "
                                 "source is laid"));
    // Above the placement fields, which keep their places at the bottom.
    Arrange = [this, placePlacement = Arrange](QSize size) {
        // The function CreatePlacementFields set, copied into the capture before Arrange is
        // overwritten. Without that earlier call it would be empty, and calling it would throw.
        placePlacement(size);
        const int h = size.height();
        distanceEdit_->setGeometry(52, h - kDistanceFieldsHeight, 79, 28);
        // Further left than the placement labels when its word would reach the field.
        distanceLabel_->move(std::clamp(52 - 2 - distanceLabel_->width(), 0, 4),
                             h - kDistanceFieldsHeight + (28 - distanceLabel_->height()) / 2);
        fromPhotoBox_->setGeometry(4, h - 162, 127, 18);
    };
}

// Runs with the handlers connected, so a field that changes here stores its new value in settings_
// again. The shade values are therefore all read before the first field is set.
void TControlPanel::ShowSettings()
{
    const double shades[] = {settings_.Ka, settings_.Kd, settings_.Ks, settings_.Kp};
    for (std::size_t i = 0; i < shadeEdits_.size(); ++i)
        shadeEdits_[i]->setValue(shades[i]);
    shadingBox_->setCurrentIndex(settings_.ShadingType);
    lightingBox_->setCurrentIndex(settings_.LightingType);
    selfShadowBox_->setChecked(settings_.SelfShadow);
    // No button has an unknown id, so such a Type leaves the choice as it is.
    if (QAbstractButton* type = bakeTypeButtons_->button(settings_.Type))
        type->setChecked(true);
    // The limit's handler passes the sharpness field's value on: both are read first.
    const double limit = settings_.BlendLimit, sharpness = settings_.BlendSharpness;
    // When both values change, BlendShapeChanged goes out twice, the first time with the new limit
    // and the old sharpness.
    blendLimitEdit_->setValue(limit);
    blendSharpnessEdit_->setValue(sharpness);
}

// Swaps the groups that share one place and the Bake button's caption. The placement fields stay,
// as both modes use them.
void TControlPanel::ShowMode(bool shadow)
{
    bakeButton_->setText(shadow ? shadowCaption_ : bakeCaption_);
    shadeGroup_->setVisible(shadow);
    bakeTypeGroup_->setVisible(!shadow);
    blendGroup_->setVisible(!shadow);
    // The shadow layer has no camera of its own.
    QWidget* const distanceWidgets[] = {distanceLabel_, distanceEdit_, fromPhotoBox_};
    for (QWidget* widget : distanceWidgets)
        widget->setVisible(!shadow);
    // The two modes need different heights, so the minimum is worked out again after each switch.
    KeepContentHeight(shadow);
}

void TControlPanel::KeepContentHeight(bool shadow)
{
    const QWidget* lowestGroup = shadow ? shadeGroup_ : blendGroup_;
    // Bottom-up: the four placement rows, and outside Shadow mode the distance rows above them
    // (CreatePlacementFields and CreateDistanceFields place them).
    const int bottomFields = shadow ? kPlacementFieldsHeight : kDistanceFieldsHeight;
    // In Shadow mode this is 144 + 235 + 6 + 137 = 522 pixels, otherwise 212 + 72 + 6 + 193 = 483.
    // With less, the bottom fields would run into the lowest group.
    setMinimumHeight(lowestGroup->y() + lowestGroup->height() + kGroupGap + bottomFields);
}

void TControlPanel::ShowDirection(int direction)
{
    PressDirectionButton(directions_, direction);
    // No direction, or the shadow tag, has no button in the cross to mark, so the highlight stays
    // where it was.
    if (direction < 0 || direction >= kShadowTag)
        return;
    const QToolButton* button = directions_.ByTag[std::size_t(direction)];
    // One pixel up and to the left of the button, so that the rim shows there.
    highlight_->move(button->x() - 1, button->y() - 1);
}

void TControlPanel::ShowPlacement(const TSourcePlacement& placement)
{
    // Setting the four fields one by one would otherwise report placements that mix old and new
    // values.
    placementSync_ = false;
    const double values[] = {placement.XOffset, placement.YOffset, placement.XSize, placement.YSize};
    for (std::size_t i = 0; i < placementEdits_.size(); ++i)
        placementEdits_[i]->ShowValue(values[i]);
    placementSync_ = true;
}

TSourcePlacement TControlPanel::TypedPlacement() const
{
    // X Offset, Y Offset, X Size, Y Size: the order in which ShowPlacement fills the fields.
    return {placementEdits_[0]->value(), placementEdits_[1]->value(), placementEdits_[2]->value(),
            placementEdits_[3]->value()};
}

void TControlPanel::ShowDistance(double distance, double nearest, bool fromPhoto, bool photoHasLens)
{
    distanceSync_ = false;
    // Before the value is set, so that the next step already works with this source's nearest
    // distance.
    static_cast<TDistanceEdit*>(distanceEdit_)->SetNearest(nearest);
    // The same value again would put back the text of a field being typed into.
    if (std::abs(distanceEdit_->value() - distance) >= 0.0005)
        distanceEdit_->setValue(distance);
    // While the photo decides, the field still shows the distance but takes neither typing nor
    // steps.
    distanceEdit_->setReadOnly(fromPhoto);
    fromPhotoBox_->setChecked(fromPhoto);
    // Without a lens in the photo's data the box cannot be clicked, though it still shows the
    // state passed in.
    fromPhotoBox_->setEnabled(photoHasLens);
    distanceSync_ = true;
}

double TControlPanel::TypedDistance() const { return distanceEdit_->value(); }

void TControlPanel::ShowLayerVisible(bool visible, bool enabled)
{
    visibleBox_->setChecked(visible);
    visibleBox_->setEnabled(enabled);
}

// Disabling the group disables both fields in it; whether it is seen at all is left to ShowMode.
void TControlPanel::SetBlendEnabled(bool enabled) { blendGroup_->setEnabled(enabled); }
