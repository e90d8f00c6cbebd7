// texora-cli: the command-line driver of the core, for scripts and pipelines. It starts from the
// built-in settings and never reads or writes the user's settings store.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings.h"
#include "cli/cli_progress.h"
#include "cli/json_writer.h"
#include "object/object_loader.h"
#include "object/placement.h"

namespace {

constexpr const char* kUsage =
    "Usage: texora-cli COMMAND [ARGUMENTS]\n"
    "\n"
    "Commands:\n"
    "  info [FILE]                   print a JSON summary of the object in FILE (a .tga, .png or\n"
    "                                .bmp sculpt map); without FILE, of the default sphere\n"
    "  dump FILE [--rotate X,Y,Z]    print every face of the object as JSON; --rotate turns it\n"
    "                                by X, Y, Z degrees (-180 to 180) and fits it again\n"
    "\n"
    "Options:\n"
    "  --help                        show this help and exit\n"
    "  --version                     show the version and exit\n"
    "\n"
    "A file that cannot be read as an object gives the default sphere; the reason is printed\n"
    "on stderr. Exit status: 0 on success, 2 on bad usage.\n";

// Bad usage: the message goes to stderr and the program exits with status 2.
struct UsageError {
    std::string Message;
};

std::optional<double> ParseNumber(std::string_view text)
{
    double value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

TRotation ParseRotation(std::string_view text)
{
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = text.find(',', start);
        fields.push_back(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    const std::string bad = "--rotate expects three angles X,Y,Z in degrees from -180 to 180, got '" + std::string(text) + "'";
    if (fields.size() != 3)
        throw UsageError{bad};
    double angles[3];
    for (int i = 0; i < 3; ++i) {
        std::optional<double> value = ParseNumber(fields[std::size_t(i)]);
        if (!value || *value < -180 || *value > 180)
            throw UsageError{bad};
        angles[i] = *value;
    }
    return {angles[0], angles[1], angles[2]};
}

// The objects the window would hold after opening the file (or starting without one).
struct OpenedObject {
    TOBJStates Loaded;
    TOBJStates Current;
    TLoadReport Report;
};

OpenedObject OpenObject(const std::optional<std::string>& file, const TSettings& settings)
{
    OpenedObject opened;
    StderrProgress progress("Loading");
    if (file) {
        opened.Report = LoadObject(opened.Loaded, *file, progress);
        if (opened.Report.DefaultSphere) {
            // The COLLADA reader's lines end in CR LF, as the window's message box wants them.
            std::string problem = opened.Report.Problem;
            for (std::size_t at; (at = problem.find("\r\n")) != std::string::npos;)
                problem.replace(at, 2, "\n  ");
            std::fprintf(stderr, "texora-cli: %s\ntexora-cli: using the default sphere\n", problem.c_str());
        }
    } else {
        BuildDefaultSphere(opened.Loaded, progress);
        opened.Report.DefaultSphere = true;
        opened.Report.Problem = "no object file was given";
    }
    CopyObject(opened.Loaded, opened.Current, {settings.RotateX, settings.RotateY, settings.RotateZ});
    return opened;
}

std::string JsonPoint(const TDbl3D& p)
{
    return "[" + JsonNumber(p[0]) + ", " + JsonNumber(p[1]) + ", " + JsonNumber(p[2]) + "]";
}

int RunInfo(const std::vector<std::string>& args)
{
    std::optional<std::string> file;
    for (const std::string& arg : args) {
        if (arg.starts_with("--"))
            throw UsageError{"info: unknown option '" + arg + "'"};
        if (file)
            throw UsageError{"info takes at most one FILE"};
        file = arg;
    }
    TSettings settings;
    ClampSettings(settings);
    const OpenedObject opened = OpenObject(file, settings);
    const TOBJStates& object = opened.Current;

    std::string out = "{\n";
    out += "  \"file\": " + (file ? JsonString(*file) : std::string("null")) + ",\n";
    out += "  \"object_kind\": " + std::to_string(int(opened.Report.ObjectKind)) + ",\n";
    out += "  \"default_sphere\": " + std::string(opened.Report.DefaultSphere ? "true" : "false") + ",\n";
    out += "  \"reason\": " + (opened.Report.DefaultSphere ? JsonString(opened.Report.Problem) : std::string("null")) + ",\n";
    out += "  \"parts\": [";
    for (std::size_t p = 0; p < object.Parts.size(); ++p)
        out += std::string(p ? ", " : "") + "{\"name\": " + JsonString(object.Parts[p].Name) +
               ", \"faces\": " + std::to_string(object.Parts[p].Faces.size()) + "}";
    out += "],\n";
    out += "  \"faces\": " + std::to_string(FaceCount(object)) + ",\n";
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
    if (first)
        out += "  \"bounding_box\": {\"min\": " + JsonPoint(lo) + ", \"max\": " + JsonPoint(hi) + "}\n";
    else
        out += "  \"bounding_box\": null\n";
    out += "}\n";
    std::fputs(out.c_str(), stdout);
    return 0;
}

int RunDump(const std::vector<std::string>& args)
{
    std::optional<std::string> file;
    std::optional<TRotation> rotation;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--rotate" || arg.starts_with("--rotate=")) {
            std::string value;
            if (arg == "--rotate") {
                if (i + 1 >= args.size())
                    throw UsageError{"--rotate needs a value X,Y,Z"};
                value = args[++i];
            } else {
                value = arg.substr(std::strlen("--rotate="));
            }
            rotation = ParseRotation(value);
        } else if (arg.starts_with("--")) {
            throw UsageError{"dump: unknown option '" + arg + "'"};
        } else if (file) {
            throw UsageError{"dump takes one FILE"};
        } else {
            file = arg;
        }
    }
    if (!file)
        throw UsageError{"dump needs a FILE"};

    TSettings settings;
    ClampSettings(settings);
    OpenedObject opened = OpenObject(file, settings);
    if (rotation) {
        // What a change of the rotation angles does in the window.
        settings.RotateX = rotation->X;
        settings.RotateY = rotation->Y;
        settings.RotateZ = rotation->Z;
        ApplyRotation(opened.Loaded, opened.Current, *rotation);
        NormalizeObject(opened.Current);
    }

    std::FILE* out = stdout;
    std::fprintf(out, "{\"object_kind\": %d, \"parts\": [", int(opened.Report.ObjectKind));
    for (std::size_t p = 0; p < opened.Current.Parts.size(); ++p) {
        const TOBJState& part = opened.Current.Parts[p];
        std::fprintf(out, "%s\n {\"name\": %s, \"faces\": [", p ? "," : "", JsonString(part.Name).c_str());
        for (std::size_t f = 0; f < part.Faces.size(); ++f) {
            const double* values = reinterpret_cast<const double*>(&part.Faces[f]);
            std::string line = f ? ",\n  [" : "\n  [";
            for (int k = 0; k < 27; ++k)
                line += (k ? ", " : "") + JsonNumber(values[k]);
            line += "]";
            std::fputs(line.c_str(), out);
        }
        std::fputs("]}", out);
    }
    std::fputs("]}\n", out);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.empty())
            throw UsageError{"no command given"};
        const std::string command = args[0];
        args.erase(args.begin());
        if (command == "--help" || command == "-h" || command == "help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (command == "--version") {
            std::printf("texora-cli %s\n", TEXORA_VERSION);
            return 0;
        }
        for (const std::string& arg : args)
            if (arg == "--help") {
                std::fputs(kUsage, stdout);
                return 0;
            }
        if (command == "info")
            return RunInfo(args);
        if (command == "dump")
            return RunDump(args);
        throw UsageError{"unknown command '" + command + "'"};
    } catch (const UsageError& e) {
        std::fprintf(stderr, "texora-cli: %s\nTry 'texora-cli --help' for more information.\n", e.Message.c_str());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "texora-cli: %s\n", e.what());
        return 1;
    }
}
