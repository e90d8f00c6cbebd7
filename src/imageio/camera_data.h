#pragma once

// What a picture's EXIF data says of the camera that took it and how it was held. A value the
// data lacks, or holds in a form or a range no camera writes, keeps its default: 0 for the
// lengths (unknown), 1 for Orientation (as stored).
struct TCameraData {
    // The Orientation tag, 1 to 8: how the stored rows and columns are to be turned to show the
    // picture upright (OrientPicture).
    int Orientation = 1;
    // FocalLength, in mm as stored: the lens's own focal length.
    double FocalLength = 0;
    // FocalLengthIn35mmFilm as stored, in mm.
    double FocalLength35Tag = 0;
    // The sensor's width and height in mm as the stored picture lies, from FocalPlaneXResolution
    // and FocalPlaneYResolution (the X one for both when Y is missing), their unit and the pixel
    // dimensions.
    double SensorWidth = 0;
    double SensorHeight = 0;
    // The 35 mm equivalent focal length: FocalLength35Tag, else FocalLength * 43.27 mm over the
    // sensor's diagonal when the sensor's size is known, else 0.
    double FocalLength35 = 0;
};

// The diagonal of a 36 x 24 mm frame, by which 35 mm equivalent focal lengths are reckoned.
inline constexpr double kFullFrameDiagonal = 43.27;
