#pragma once

#include <cstdint>
#include <span>

#include "imageio/camera_data.h"

// A 35 mm equivalent focal length, lens focal length or sensor side outside these is taken as
// missing: no camera writes them, and a distance worked out from them would be meaningless.
inline constexpr double kMinFocalLength = 0.5;
inline constexpr double kMaxFocalLength = 10000.0;
inline constexpr double kMinSensorSide = 0.5;
inline constexpr double kMaxSensorSide = 1000.0;

// The payload of a JPEG file's first APP1 segment that holds EXIF data (from its "Exif\0\0"
// header on), found by walking the marker segments from the start of the file up to the first
// scan; empty when there is none or the segments run past the end of the file.
std::span<const std::uint8_t> FindExifPayload(std::span<const std::uint8_t> jpeg);

// Reads what an APP1 segment's EXIF data (its payload, from the "Exif\0\0" header on) says of
// the camera, through libexif. width and height are the stored picture's, for the sensor's size
// when the data gives no pixel dimensions of its own. Never throws and never reads outside
// payload: data that is not EXIF, is cut short, loops or holds absurd values gives the defaults
// for what it cannot tell.
TCameraData ReadExifCameraData(std::span<const std::uint8_t> payload, int width, int height);
