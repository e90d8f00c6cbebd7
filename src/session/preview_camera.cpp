/*
 * Keeps the preview's light and zoom, and converts vectors between preview and object axes.
 */
#include "session/preview_camera.h"

#include <cmath>

void LightFromCamera(TPreviewCamera& camera) { camera.LightDirection = camera.Position; }

void WheelZoomPreview(TPreviewCamera& camera, int delta, double zoomFactor)
{
    // With a zoomFactor of 1.1, a delta of 120 takes 100 to 110 and a delta of -120 takes it to
    // about 90.9.
    double focal = camera.FocalLength * std::pow(zoomFactor, double(delta) / 120.0);
    // Written as "not >=" so that a NaN lands on the minimum.
    if (!(focal >= TPreviewCamera::kMinFocalLength))
        focal = TPreviewCamera::kMinFocalLength;
    if (focal > TPreviewCamera::kMaxFocalLength)
        focal = TPreviewCamera::kMaxFocalLength;
    camera.FocalLength = focal;
}

TDbl3D PreviewToObject(const TDbl3D& p) { return {-p[0], p[2], -p[1]}; }

TDbl3D ObjectToPreview(const TDbl3D& p) { return {-p[0], -p[2], p[1]}; }
