#pragma once

#include <array>

#include "app/arranged_panel.h"

class QToolButton;
struct TPreviewCamera;
class TPreviewWidget;
class TSpinEdit;

// The main window's left panel ("Panel1"): the preview over the whole panel but for the three
// rows at its bottom, the object's rotation fields (X, Y, Z) and the Light button.
class TPreviewPanel final : public TArrangedPanel {
    Q_OBJECT
public:
    // camera must outlive the panel; the preview shows it.
    TPreviewPanel(QWidget* parent, TPreviewCamera& camera);

    TPreviewWidget* Preview() const { return preview_; }
    // The rotation fields show the angles (degrees, X, Y, Z); asUserChange sends RotationEdited
    // for each one changed, as a user's typing would.
    void ShowRotation(const std::array<double, 3>& angles, bool asUserChange);
    // Turns the rotation fields and the Light button off while work runs.
    void SetBusy(bool busy);

signals:
    void RotationEdited(int axis, double degrees);
    void RotationFieldLeft(); // editing of a rotation field ended
    void LightClicked();

private:
    TPreviewWidget* preview_ = nullptr;
    std::array<TSpinEdit*, 3> rotationEdits_ = {};
    QToolButton* lightButton_ = nullptr;
    bool showingRotation_ = false;
};
