/*
 * Builds the left panel's controls, places them by hand whenever the Arrange function is called,
 * and turns their Qt signals into the panel's own. The rotation fields report edits through
 * RotationEdited, except while ShowRotation fills them from the program's side; showingRotation_
 * tells the two apart.
 */
#include "app/preview_panel.h"

#include <algorithm>

#include <QLabel>
#include <QToolButton>

#include "app/preview_widget.h"
#include "app/spin_edit.h"
#include "session/settings.h"

TPreviewPanel::TPreviewPanel(QWidget* parent, TPreviewCamera& camera) : TArrangedPanel(parent)
{
    setObjectName("Panel1");
    setMinimumWidth(30);
    preview_ = new TPreviewWidget(camera, this);

    const char* names[] = {"BMDSpinEdit1", "BMDSpinEdit2", "BMDSpinEdit3"};
    const QString captions[] = {tr("X Rot"), tr("Y Rot"), tr("Z Rot")};
    std::array<QLabel*, 3> labels = {};
    for (std::size_t axis = 0; axis < 3; ++axis) {
        labels[axis] = AddLabel(this, captions[axis]);
        rotationEdits_[axis] = new TSpinEdit(this, kRotateRange.Min, kRotateRange.Max, 1.0, 3);
        rotationEdits_[axis]->setObjectName(names[axis]);
        rotationEdits_[axis]->setToolTip(
            tr("Turn the object about its %1 axis, in degrees").arg(QChar(char16_t(u'X' + axis))));
    }
    lightButton_ = new QToolButton(this);
    lightButton_->setObjectName("SpeedButton8");
    lightButton_->setText(tr("Light"));
    // Without focus on the button, a click does not take the focus out of a rotation field and so
    // does not end its editing.
    lightButton_->setFocusPolicy(Qt::NoFocus);
    lightButton_->setToolTip(tr("Light the object from where the camera is"));

    // The preview fills the panel above the rows of rotation fields, which keep to the bottom.
    Arrange = [this, labels](QSize size) {
        const int h = size.height();
        preview_->setGeometry(0, 0, size.width(), std::max(0, h - 109));
        // For a height of 400 the preview is 291 high and the rows start at 297, 331 and 365; the
        // last ends at 393.
        const int rows[] = {h - 103, h - 69, h - 35};
        for (std::size_t axis = 0; axis < 3; ++axis) {
            rotationEdits_[axis]->setGeometry(48, rows[axis], 79, 28);
            labels[axis]->move(10, rows[axis] + (28 - labels[axis]->height()) / 2);
        }
        // The button keeps to the right edge, but never starts left of 135, clear of the fields,
        // which end at 127.
        lightButton_->setGeometry(std::max(135, size.width() - 107), h - 35, 99, 28);
    };

    for (int axis = 0; axis < 3; ++axis) {
        TSpinEdit* edit = rotationEdits_[std::size_t(axis)];
        connect(edit, &QDoubleSpinBox::valueChanged, this, [this, axis](double value) {
            if (!showingRotation_)
                emit RotationEdited(axis, value);
        });
        connect(edit, &QAbstractSpinBox::editingFinished, this, &TPreviewPanel::RotationFieldLeft);
    }
    connect(lightButton_, &QToolButton::clicked, this, &TPreviewPanel::LightClicked);
}

void TPreviewPanel::ShowRotation(const std::array<double, 3>& angles, bool asUserChange)
{
    // A field emits valueChanged only when its value really changes. Going from 0, 0, 0 to 10, 20,
    // 0 as a user change sends axis 0 and then axis 1, so at the first signal the Y field still
    // shows its old angle.
    showingRotation_ = !asUserChange;
    for (std::size_t axis = 0; axis < 3; ++axis)
        rotationEdits_[axis]->setValue(angles[axis]);
    showingRotation_ = false;
}

void TPreviewPanel::SetBusy(bool busy)
{
    // The preview itself stays enabled during the work.
    for (TSpinEdit* edit : rotationEdits_)
        edit->setEnabled(!busy);
    lightButton_->setEnabled(!busy);
}
