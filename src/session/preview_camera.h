#pragma once

#include "base/vector_types.h"

// What the window knows of the 3D preview's camera and light, in the preview's coordinates
// (y up, the object's z turned to -y by the group node's pitch). The preview renders from it;
// the shadow bake and the "Light" button read it.
struct TPreviewCamera {
    static constexpr double kMinFocalLength = 50.0;
    static constexpr double kMaxFocalLength = 400.0;

    TDbl3D Position = {0.0, 0.0, 3.0};
    TDbl3D LightDirection = {0.0, 0.0, 3.0}; // points from the scene towards the parallel light
    double FocalLength = kMinFocalLength;
};

// The "Light" button: the light comes from where the camera is.
void LightFromCamera(TPreviewCamera& camera);

// A wheel turn over the preview: the focal length is multiplied by zoomFactor (the setting
// PreViewZoom) to the power delta / 120, then limited to 50..400; a result that is not a number
// leaves 50.
void WheelZoomPreview(TPreviewCamera& camera, int delta, double zoomFactor);

// A preview vector in object coordinates, as the shadow bake wants it: (x, y, z) -> (-x, z, -y).
TDbl3D PreviewToObject(const TDbl3D& p);
// The way back, (x, y, z) -> (-x, -z, y); both only swap and negate, so a round trip is exact.
TDbl3D ObjectToPreview(const TDbl3D& p);
