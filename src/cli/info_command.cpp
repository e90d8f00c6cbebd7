// info [FILE]: a JSON summary of the object, or of the default sphere standing in for it.

#include <algorithm>

#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/json_writer.h"
#include "cli/options.h"

namespace {

// A coordinate that is not finite becomes null in its place, so the array still has three entries.
std::string JsonPoint(const TDbl3D& p)
{
    // Appended piece by piece: GCC 12 warns falsely of an overlap on "[" + std::string.
    std::string text = "[";
    text += JsonNumber(p[0]) + ", " + JsonNumber(p[1]) + ", " + JsonNumber(p[2]) + "]";
    return text;
}

// Gathers the whole summary in one string and writes it in one step at the end, so whatever is
// thrown on the way leaves the output without a half-written document.
int Info(std::span<const std::string> args, const TCommandContext& context, TRunState& run)
{
    std::optional<std::string> file;
    std::int32_t layout = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--layout" || arg.starts_with("--layout=")) {
            if (arg == "--layout" && i + 1 == args.size())
                throw UsageError{"info: --layout needs a value"};
            // The separate form takes the next argument as its value, even one that starts with
            // "--"; the joined form drops the 9 characters of "--layout=". When the option is
            // repeated, the last one wins.
            layout = ParseLayout("--layout", arg == "--layout" ? args[++i] : arg.substr(9));
            continue;
        }
        // Only a double dash marks an option, so "-x" is taken as the file name.
        if (arg.starts_with("--"))
            throw UsageError{"info: unknown option '" + arg + "'"};
        if (file)
            throw UsageError{"info takes at most one FILE"};
        file = arg;
    }
    TSession session = StartSession(context);
    session.Settings.Layout = layout;
    // With fallback on, a file that cannot be used does not end the command: the summary keeps its
    // name under "file", while "default_sphere" is true and "reason" holds the reader's message.
    const TLoadReport report = OpenObject(session, file, false, true, context, run);
    const TOBJStates& object = session.Work.CurrentObject;

    std::string out = "{\n";
    out += "  \"file\": " + (file ? JsonString(*file) : std::string("null")) + ",\n";
    out += "  \"object_kind\": " + std::to_string(int(report.ObjectKind)) + ",\n";
    out += "  \"default_sphere\": " + std::string(report.DefaultSphere ? "true" : "false") + ",\n";
    out += "  \"reason\": " + (report.DefaultSphere ? JsonString(report.Read.Message) : std::string("null")) + ",\n";
    out += "  \"parts\": [";
    for (std::size_t p = 0; p < object.Parts.size(); ++p)
        out += std::string(p ? ", " : "") + "{\"name\": " + JsonString(object.Parts[p].Name) +
               ", \"faces\": " + std::to_string(object.Parts[p].Faces.size()) + "}";
    out += "],\n";
    out += "  \"faces\": " + std::to_string(FaceCount(object)) + ",\n";
    // Stays null when the object has no faces, and the bounding box is then written as null.
    // Otherwise the box starts from the first vertex, not from zeros: x values of 2 and 5 give 2
    // to 5, where a start at the origin would give 0 to 5.
    const TDbl3D* first = nullptr;
    TDbl3D lo{}, hi{};
    for (const TOBJState& part : object.Parts)
        for (const TObjFace& face : part.Faces)
            for (const TDbl3D& pos : face.Pos) {
                if (!first) {
                    first = &pos;
                    lo = hi = pos;
                }
                for (std::size_t axis = 0; axis < 3; ++axis) {
                    lo[axis] = std::min(lo[axis], pos[axis]);
                    hi[axis] = std::max(hi[axis], pos[axis]);
                }
            }
    // Only when a layout was made, so that the summary of every other load stays as it was.
    if (!report.Layout.empty()) {
        out += "  \"layout\": [";
        for (std::size_t p = 0; p < report.Layout.size(); ++p)
            out += std::string(p ? ", " : "") + "{\"charts\": " + std::to_string(report.Layout[p].Charts) +
                   ", \"used\": " + JsonNumber(report.Layout[p].Used) + "}";
        out += "],\n";
    }
    if (first)
        out += "  \"bounding_box\": {\"min\": " + JsonPoint(lo) + ", \"max\": " + JsonPoint(hi) + "}\n";
    else
        out += "  \"bounding_box\": null\n";
    out += "}\n";
    // A failed write is not checked here; FinishOutput finds it and turns the success into status
    // 1.
    context.Out << out;
    return kExitSuccess;
}

} // namespace

int RunInfo(std::span<const std::string> args, const TCommandContext& context)
{
    return RunGuarded(context, [&](TRunState& run) { return Info(args, context, run); });
}
