#include "imageio/exif_reader.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <optional>

#include <libexif/exif-data.h>

namespace {

struct ExifDataDeleter {
    void operator()(ExifData* data) const { exif_data_unref(data); }
};
using ExifDataPtr = std::unique_ptr<ExifData, ExifDataDeleter>;

const ExifEntry* Entry(const ExifData& data, ExifIfd ifd, ExifTag tag)
{
    const ExifEntry* entry = exif_content_get_entry(data.ifd[ifd], tag);
    if (!entry || !entry->data || entry->components < 1)
        return nullptr;
    return entry;
}

// The first value of an unsigned integer entry (SHORT or LONG), if it has one.
std::optional<std::uint32_t> Unsigned(const ExifData& data, ExifIfd ifd, ExifTag tag)
{
    const ExifEntry* entry = Entry(data, ifd, tag);
    if (!entry)
        return std::nullopt;
    const ExifByteOrder order = exif_data_get_byte_order(const_cast<ExifData*>(&data));
    if (entry->format == EXIF_FORMAT_SHORT && entry->size >= 2)
        return exif_get_short(entry->data, order);
    if (entry->format == EXIF_FORMAT_LONG && entry->size >= 4)
        return exif_get_long(entry->data, order);
    return std::nullopt;
}

// The first value of an unsigned RATIONAL entry; none for a zero denominator.
std::optional<double> Rational(const ExifData& data, ExifIfd ifd, ExifTag tag)
{
    const ExifEntry* entry = Entry(data, ifd, tag);
    if (!entry || entry->format != EXIF_FORMAT_RATIONAL || entry->size < 8)
        return std::nullopt;
    const ExifRational value = exif_get_rational(entry->data, exif_data_get_byte_order(const_cast<ExifData*>(&data)));
    if (value.denominator == 0)
        return std::nullopt;
    return double(value.numerator) / double(value.denominator);
}

bool Within(double value, double lo, double hi) { return value >= lo && value <= hi; }

// Millimetres in the unit FocalPlaneResolutionUnit names: inches when it is missing, as EXIF
// says; 4 (millimetres) is not in the standard but some cameras write it.
std::optional<double> UnitMillimetres(std::optional<std::uint32_t> unit)
{
    switch (unit.value_or(2)) {
    case 2:
        return 25.4;
    case 3:
        return 10.0;
    case 4:
        return 1.0;
    default:
        return std::nullopt;
    }
}

constexpr std::uint8_t kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};

} // namespace

std::span<const std::uint8_t> FindExifPayload(std::span<const std::uint8_t> jpeg)
{
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8)
        return {};
    std::size_t at = 2;
    // Each step passes at least one byte, so the walk ends within the file's length.
    while (at + 1 < jpeg.size()) {
        if (jpeg[at] != 0xFF)
            return {};
        const std::uint8_t marker = jpeg[at + 1];
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9)
            return {};
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) { // no length follows these
            at += 2;
            continue;
        }
        if (at + 4 > jpeg.size())
            return {};
        const std::size_t length = (std::size_t(jpeg[at + 2]) << 8) | jpeg[at + 3];
        if (length < 2 || at + 2 + length > jpeg.size())
            return {};
        const std::span<const std::uint8_t> payload = jpeg.subspan(at + 4, length - 2);
        if (marker == 0xE1 && payload.size() >= sizeof kExifHeader &&
            std::equal(std::begin(kExifHeader), std::end(kExifHeader), payload.begin()))
            return payload;
        at += 2 + length;
    }
    return {};
}

TCameraData ReadExifCameraData(std::span<const std::uint8_t> payload, int width, int height)
{
    TCameraData camera;
    if (payload.size() < sizeof kExifHeader || payload.size() > 0xFFFFFFFFu ||
        !std::equal(std::begin(kExifHeader), std::end(kExifHeader), payload.begin()))
        return camera;
    ExifDataPtr data(exif_data_new());
    if (!data)
        return camera;
    // Read the tags as stored: following the standard would make libexif add the tags it
    // requires with default values, which would pass for what the camera wrote.
    exif_data_unset_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(data.get(), payload.data(), static_cast<unsigned int>(payload.size()));
    const ExifData& exif = *data;

    if (const auto orientation = Unsigned(exif, EXIF_IFD_0, EXIF_TAG_ORIENTATION);
        orientation && *orientation >= 1 && *orientation <= 8)
        camera.Orientation = int(*orientation);

    if (const auto focal = Rational(exif, EXIF_IFD_EXIF, EXIF_TAG_FOCAL_LENGTH);
        focal && Within(*focal, kMinFocalLength, kMaxFocalLength))
        camera.FocalLength = *focal;
    if (const auto focal35 = Unsigned(exif, EXIF_IFD_EXIF, EXIF_TAG_FOCAL_LENGTH_IN_35MM_FILM);
        focal35 && Within(double(*focal35), kMinFocalLength, kMaxFocalLength))
        camera.FocalLength35Tag = double(*focal35);

    // The focal plane resolutions count the pixels of the picture the camera wrote, which the
    // pixel dimensions give when the data has them.
    const auto pixelsX = Unsigned(exif, EXIF_IFD_EXIF, EXIF_TAG_PIXEL_X_DIMENSION);
    const auto pixelsY = Unsigned(exif, EXIF_IFD_EXIF, EXIF_TAG_PIXEL_Y_DIMENSION);
    const double pixelWidth = pixelsX && pixelsY && *pixelsX > 0 && *pixelsY > 0 ? double(*pixelsX) : double(width);
    const double pixelHeight = pixelsX && pixelsY && *pixelsX > 0 && *pixelsY > 0 ? double(*pixelsY) : double(height);
    const auto xResolution = Rational(exif, EXIF_IFD_EXIF, EXIF_TAG_FOCAL_PLANE_X_RESOLUTION);
    const auto yResolution = Rational(exif, EXIF_IFD_EXIF, EXIF_TAG_FOCAL_PLANE_Y_RESOLUTION);
    const auto unit = UnitMillimetres(Unsigned(exif, EXIF_IFD_EXIF, EXIF_TAG_FOCAL_PLANE_RESOLUTION_UNIT));
    if (xResolution && *xResolution > 0 && unit && pixelWidth > 0 && pixelHeight > 0) {
        const double yPerUnit = yResolution && *yResolution > 0 ? *yResolution : *xResolution;
        const double sensorWidth = pixelWidth / *xResolution * *unit;
        const double sensorHeight = pixelHeight / yPerUnit * *unit;
        if (Within(sensorWidth, kMinSensorSide, kMaxSensorSide) &&
            Within(sensorHeight, kMinSensorSide, kMaxSensorSide)) {
            camera.SensorWidth = sensorWidth;
            camera.SensorHeight = sensorHeight;
        }
    }

    if (camera.FocalLength35Tag > 0) {
        camera.FocalLength35 = camera.FocalLength35Tag;
    } else if (camera.FocalLength > 0 && camera.SensorWidth > 0) {
        const double focal35 =
            camera.FocalLength * kFullFrameDiagonal / std::hypot(camera.SensorWidth, camera.SensorHeight);
        if (Within(focal35, kMinFocalLength, kMaxFocalLength))
            camera.FocalLength35 = focal35;
    }
    return camera;
}
