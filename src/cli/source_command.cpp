// source IMAGE: a JSON summary of a picture as a source loads it: its size upright, its EXIF
// orientation and the focal length it carries.

#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/json_writer.h"
#include "cli/options.h"

namespace {

// A length of zero or less counts as not known and becomes null.
std::string JsonLength(double millimetres) { return millimetres > 0 ? JsonNumber(millimetres) : "null"; }

// The arguments are judged in full before the session starts. Anything beginning with "--" is
// refused, as this command has no options of its own, while a name with a single dash is taken as
// the image.
int Source(std::span<const std::string> args, const TCommandContext& context, TRunState& run)
{
    std::optional<std::string> file;
    for (const std::string& arg : args) {
        if (arg.starts_with("--"))
            throw UsageError{"source: unknown option '" + arg + "'"};
        if (file)
            throw UsageError{"source takes one IMAGE"};
        file = arg;
    }
    if (!file)
        throw UsageError{"source needs an IMAGE"};
    run.Subject = *file;

    TSession session = StartSession(context);
    OpenSourceFile(session, *file);
    // The file was opened without naming a direction, so its picture and camera data are read at
    // the session's current one.
    const std::size_t d = std::size_t(session.Settings.SoDir);
    const TPicture32& picture = *session.Sources.SourcePictures[d];
    const TCameraData& camera = session.Sources.SourceCameras[d];

    // Holds finished JSON text, so null stays without quotes. The tag is asked first: when it is
    // set the answer is "tag", even though FocalLength35 may be above zero too.
    std::string focalFrom = "null";
    if (camera.FocalLength35Tag > 0)
        focalFrom = JsonString("tag");
    else if (camera.FocalLength35 > 0)
        focalFrom = JsonString("sensor");
    // The whole document is built before any of it is written, so an exception on the way leaves
    // no half of it in the output.
    std::string out = "{\n";
    out += "  \"file\": " + JsonString(*file) + ",\n";
    out += "  \"width\": " + std::to_string(picture.Width) + ",\n";
    out += "  \"height\": " + std::to_string(picture.Height) + ",\n";
    out += "  \"orientation\": " + std::to_string(camera.Orientation) + ",\n";
    out += "  \"focal_length\": " + JsonLength(camera.FocalLength) + ",\n";
    out += "  \"focal_length_35mm\": " + JsonLength(camera.FocalLength35) + ",\n";
    out += "  \"focal_length_35mm_from\": " + focalFrom + ",\n";
    if (camera.SensorWidth > 0)
        out += "  \"sensor\": {\"width\": " + JsonNumber(camera.SensorWidth) +
               ", \"height\": " + JsonNumber(camera.SensorHeight) + "}\n";
    else
        out += "  \"sensor\": null\n";
    out += "}\n";
    context.Out << out;
    return kExitSuccess;
}

} // namespace

int RunSource(std::span<const std::string> args, const TCommandContext& context)
{
    return RunGuarded(context, [&](TRunState& run) { return Source(args, context, run); });
}
