// texora-cli: the command-line driver of the core, for scripts and pipelines. It starts from the
// built-in settings and never reads or writes the user's settings store.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/cli_progress.h"
#include "cli/json_writer.h"
#include "base/file_names.h"
#include "bake/sources.h"
#include "object/placement.h"
#include "session/preview_camera.h"
#include "session/session.h"
#include "session/settings.h"
#include "session/settings.h"

namespace {

constexpr const char* kUsage =
    "Usage: texora-cli COMMAND [ARGUMENTS]\n"
    "\n"
    "Commands:\n"
    "  info [FILE]                   print a JSON summary of the object in FILE (a .tga, .png or\n"
    "                                .bmp sculpt map, an .obj or .dae mesh); without FILE, of the\n"
    "                                default sphere\n"
    "  dump OBJECT [--rotate X,Y,Z]  print every face of the object as JSON; --rotate turns it\n"
    "                                by X, Y, Z degrees (-180 to 180) and fits it again\n"
    "  bake OBJECT --out FILE [OPTIONS]\n"
    "                                bake the sources onto the object's textures and save them\n"
    "                                (.png, .tga or layered .psd; one file per part, numbered\n"
    "                                -00, -01, ... when there are several); prints each file\n"
    "  template OBJECT --direction D --out FILE [--width A] [--rotate X,Y,Z]\n"
    "                                save the object's depth silhouette seen from direction D\n"
    "                                (0 to 5) as a (2A - 1)-pixel template, .png or .tga\n"
    "                                (A from 128 to 1024, default 128)\n"
    "\n"
    "OBJECT is an object file (.obj, .dae, or a .tga, .png or .bmp sculpt map), or --sphere for\n"
    "the default sphere.\n"
    "\n"
    "Bake options (defaults are the built-in settings):\n"
    "  --size 512|1024|2048          texture width and height (512)\n"
    "  --depth N                     depth-map resolution, 512 to 2048 (1024)\n"
    "  --rotate X,Y,Z                turn the object first, degrees from -180 to 180\n"
    "  --grid on|off                 the grid in the base picture (on)\n"
    "  --overwrite                   replace existing files (otherwise a free name is chosen\n"
    "                                and a notice printed on stderr)\n"
    "  --type sunrays|xray           what a source paints (sunrays)\n"
    "  --source D=IMAGE[@XOFF,YOFF,XSIZE,YSIZE]\n"
    "                                load IMAGE as the source of direction D (0 to 5), placed\n"
    "                                as given (offsets -5 to 5, sizes 0 to 10) or by default,\n"
    "                                and bake it; repeatable, the bakes run in the order given\n"
    "  --shadow                      finish with a shadow bake\n"
    "  --light X,Y,Z                 the light's direction, object coordinates (0,3,0)\n"
    "  --view X,Y,Z                  the camera's position, object coordinates (0,3,0)\n"
    "  --shading flat|gouraud|phong  (phong)\n"
    "  --lighting lambert|phong-blinn|oren-nayar|cook-torrance  (phong-blinn)\n"
    "  --ka A --kd D --ks S          ambient, diffuse, specular, 0 to 1 (0.9, 0.3, 0.1)\n"
    "  --kp P                        specular exponent, 0 to 50 (0)\n"
    "  --self-shadow on|off          shadows of the object on itself (on)\n"
    "  --blend stack|angle           how the directions come together: the last that paints a\n"
    "                                texel wins, or each counts by how squarely it sees the\n"
    "                                surface (stack)\n"
    "  --blend-limit DEG             angle from a direction's axis beyond which it counts no\n"
    "                                more, 30 to 89 (75)\n"
    "  --blend-sharpness P           how fast a direction's weight falls off, 1 to 16 (2)\n"
    "  --match-colours on|off        even out the sources' exposure and white balance (off)\n"
    "  --source-alpha on|off         transparent source pixels paint nothing (off)\n"
    "  --fill on|off                 fill covered texels no source sees from their\n"
    "                                surroundings instead of the base colour (off)\n"
    "\n"
    "Options:\n"
    "  --threads N                   threads for loading, baking and saving, 0 to 256; 0, the\n"
    "                                default, uses one per core (the files are the same for\n"
    "                                every N)\n"
    "  --help                        show this help and exit\n"
    "  --version                     show the version and exit\n"
    "\n"
    "bake, template and dump fail when the object file cannot be read (or holds no faces, or its\n"
    "textures would not fit into memory); info then describes the default sphere that stands in\n"
    "for it (\"default_sphere\": true and the reason). Exit status: 0 on success, 1 when a file\n"
    "cannot be read or written or there is not enough memory (nothing is written then), 2 on bad\n"
    "usage (nothing is written then).\n";

// What the command works on, for a message when memory runs out part way.
struct RunState {
    std::string Subject; // the object file's name, once known
};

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

std::vector<std::string_view> SplitCommas(std::string_view text)
{
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        fields.push_back(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos)
            return fields;
        start = comma + 1;
    }
}

// n comma-separated finite numbers, or nullopt.
std::optional<std::vector<double>> ParseNumbers(std::string_view text, std::size_t n)
{
    const std::vector<std::string_view> fields = SplitCommas(text);
    if (fields.size() != n)
        return std::nullopt;
    std::vector<double> values;
    for (std::string_view field : fields) {
        const std::optional<double> value = ParseNumber(field);
        if (!value)
            return std::nullopt;
        values.push_back(*value);
    }
    return values;
}

std::optional<int> ParseInteger(std::string_view text)
{
    int value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

TRotation ParseRotation(std::string_view text)
{
    const std::optional<std::vector<double>> angles = ParseNumbers(text, 3);
    if (!angles || std::any_of(angles->begin(), angles->end(),
                               [](double a) { return a < kRotateRange.Min || a > kRotateRange.Max; }))
        throw UsageError{"--rotate expects three angles X,Y,Z in degrees from -180 to 180, got '" + std::string(text) +
                         "'"};
    return {(*angles)[0], (*angles)[1], (*angles)[2]};
}

// The command's options: "--name value" or "--name=value", flags without a value, and the
// positional arguments in order.
class OptionReader {
public:
    OptionReader(const std::string& command, const std::vector<std::string>& args) : command_(command), args_(args) {}

    // False at the end. Sets name (empty for a positional argument) and value.
    bool Next(std::string& name, std::string& value, const std::vector<std::string>& flags)
    {
        if (i_ >= args_.size())
            return false;
        const std::string& arg = args_[i_++];
        if (!arg.starts_with("--") || arg == "--") {
            name.clear();
            value = arg;
            return true;
        }
        const std::size_t eq = arg.find('=');
        name = arg.substr(0, eq);
        const bool isFlag = std::find(flags.begin(), flags.end(), name) != flags.end();
        if (isFlag) {
            if (eq != std::string::npos)
                throw UsageError{command_ + ": " + name + " takes no value"};
            value.clear();
        } else if (eq != std::string::npos) {
            value = arg.substr(eq + 1);
        } else {
            if (i_ >= args_.size())
                throw UsageError{command_ + ": " + name + " needs a value"};
            value = args_[i_++];
        }
        return true;
    }

private:
    std::string command_;
    const std::vector<std::string>& args_;
    std::size_t i_ = 0;
};

// The object of bake, template and dump: one OBJECT file, or --sphere for the default sphere
// (File empty).
struct ObjectChoice {
    explicit ObjectChoice(std::string command) : Command(std::move(command)) {}

    // True when the argument named the object.
    bool Take(const std::string& name, const std::string& value)
    {
        if (!name.empty() && name != "--sphere")
            return false;
        if (given)
            throw UsageError{Command + " takes one OBJECT (or --sphere)"};
        given = true;
        if (name.empty())
            File = value;
        return true;
    }
    void Check() const
    {
        if (!given)
            throw UsageError{Command + " needs an OBJECT (or --sphere)"};
    }

    std::string Command;
    std::optional<std::string> File;

private:
    bool given = false;
};

// An object file that cannot be used by a command that needs it: exit status 1.
struct ObjectError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Opens the file as the window does (or starts without one, on the default sphere), the
// textures made only when a bake needs them. A file that cannot be used is an ObjectError
// unless fallback, when the default sphere stands in for it (info describes that).
TLoadReport OpenObject(TSession& session, const std::optional<std::string>& file, bool withTextures, bool fallback,
                       RunState& run)
{
    StderrProgress progress("Loading");
    TLoadReport report;
    run.Subject = file.value_or("the default sphere");
    if (file) {
        report = withTextures ? OpenObjectFile(session, *file, progress) : LoadObjectFile(session, *file, progress);
        if (report.DefaultSphere) {
            // The COLLADA reader's lines end in CR LF, as the window's message box wants them.
            std::string problem = report.Read.Message;
            for (std::size_t at; (at = problem.find("\r\n")) != std::string::npos;)
                problem.replace(at, 2, "\n  ");
            if (!fallback)
                throw ObjectError(problem);
            std::fprintf(stderr, "texora-cli: %s\ntexora-cli: using the default sphere\n", problem.c_str());
        }
    } else {
        BuildStartObject(session, progress);
        if (withTextures)
            PlaceLoadedObject(session);
        else
            PlaceObject(session);
        report.DefaultSphere = true;
        report.Read = ReadFailure("no object file was given");
    }
    return report;
}

// The session every command starts from: the built-in settings, never the user's store.
TSession StartSession()
{
    TSession session;
    ClampSettings(session.Settings);
    return session;
}

std::string JsonPoint(const TDbl3D& p)
{
    return "[" + JsonNumber(p[0]) + ", " + JsonNumber(p[1]) + ", " + JsonNumber(p[2]) + "]";
}

int RunInfo(const std::vector<std::string>& args, int threads, RunState& run)
{
    std::optional<std::string> file;
    for (const std::string& arg : args) {
        if (arg.starts_with("--"))
            throw UsageError{"info: unknown option '" + arg + "'"};
        if (file)
            throw UsageError{"info takes at most one FILE"};
        file = arg;
    }
    TSession session = StartSession();
    session.Settings.Threads = threads;
    const TLoadReport report = OpenObject(session, file, false, true, run);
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

int RunDump(const std::vector<std::string>& args, int threads, RunState& run)
{
    ObjectChoice choice("dump");
    std::optional<TRotation> rotation;
    OptionReader options("dump", args);
    for (std::string name, value; options.Next(name, value, {"--sphere"});) {
        if (choice.Take(name, value))
            continue;
        else if (name == "--rotate")
            rotation = ParseRotation(value);
        else
            throw UsageError{"dump: unknown option '" + name + "'"};
    }
    choice.Check();

    TSession session = StartSession();
    session.Settings.Threads = threads;
    const TLoadReport report = OpenObject(session, choice.File, false, false, run);
    if (rotation)
        SetRotations(session, *rotation);

    const TOBJStates& object = session.Work.CurrentObject;
    std::FILE* out = stdout;
    std::fprintf(out, "{\"object_kind\": %d, \"parts\": [", int(report.ObjectKind));
    for (std::size_t p = 0; p < object.Parts.size(); ++p) {
        const TOBJState& part = object.Parts[p];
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

bool ParseOnOff(const std::string& option, const std::string& value)
{
    if (value == "on")
        return true;
    if (value == "off")
        return false;
    throw UsageError{option + " expects on or off, got '" + value + "'"};
}

int ParseChoice(const std::string& option, const std::string& value, const std::vector<std::string>& choices)
{
    for (std::size_t i = 0; i < choices.size(); ++i)
        if (value == choices[i])
            return int(i);
    std::string list;
    for (std::size_t i = 0; i < choices.size(); ++i)
        list += (i ? (i + 1 == choices.size() ? " or " : ", ") : "") + choices[i];
    throw UsageError{option + " expects " + list + ", got '" + value + "'"};
}

double ParseInRange(const std::string& option, const std::string& value, TRange<double> range)
{
    const double lo = range.Min, hi = range.Max;
    const std::optional<double> number = ParseNumber(value);
    if (!number || *number < lo || *number > hi)
        throw UsageError{option + " expects a number from " + JsonNumber(lo) + " to " + JsonNumber(hi) + ", got '" +
                         value + "'"};
    return *number;
}

int ParseIntegerInRange(const std::string& option, const std::string& value, TRange<std::int32_t> range)
{
    const int lo = range.Min, hi = range.Max;
    const std::optional<int> number = ParseInteger(value);
    if (!number || *number < lo || *number > hi)
        throw UsageError{option + " expects a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) +
                         ", got '" + value + "'"};
    return *number;
}

TDbl3D ParseVector(const std::string& option, const std::string& value)
{
    const std::optional<std::vector<double>> v = ParseNumbers(value, 3);
    if (!v)
        throw UsageError{option + " expects three numbers X,Y,Z, got '" + value + "'"};
    return {(*v)[0], (*v)[1], (*v)[2]};
}

struct SourceRequest {
    int Direction = 0;
    std::string Image;
    std::optional<TSourcePlacement> Placement;
};

// D=IMAGE or D=IMAGE@XOFF,YOFF,XSIZE,YSIZE. The placement is taken from the last "@" that is
// followed by four numbers, so image names may hold "@" themselves.
SourceRequest ParseSource(const std::string& value)
{
    const std::string bad = "--source expects D=IMAGE[@XOFF,YOFF,XSIZE,YSIZE] with D from 0 to 5, offsets from -5 to 5 "
                            "and sizes from 0 to 10, got '" +
                            value + "'";
    const std::size_t eq = value.find('=');
    if (eq == std::string::npos)
        throw UsageError{bad};
    const std::optional<int> direction = ParseInteger(std::string_view(value).substr(0, eq));
    if (!direction || *direction < kSoDirRange.Min || *direction > kSoDirRange.Max)
        throw UsageError{bad};
    SourceRequest request;
    request.Direction = *direction;
    request.Image = value.substr(eq + 1);
    const std::size_t at = request.Image.rfind('@');
    if (at != std::string::npos) {
        const std::optional<std::vector<double>> p = ParseNumbers(std::string_view(request.Image).substr(at + 1), 4);
        if (p) {
            const TSourcePlacement placement{(*p)[0], (*p)[1], (*p)[2], (*p)[3]};
            TSourcePlacement clamped = placement;
            ClampPlacement(clamped);
            if (!(clamped == placement))
                throw UsageError{bad};
            request.Placement = placement;
            request.Image.resize(at);
        }
    }
    if (request.Image.empty())
        throw UsageError{bad};
    return request;
}

// The formats a command writes are told by the extension; anything else would be a surprise.
void CheckOutExtension(const std::string& command, const std::string& out, const std::vector<std::string>& allowed)
{
    const std::string ext = LowerExtension(out);
    if (std::find(allowed.begin(), allowed.end(), ext) != allowed.end())
        return;
    std::string list;
    for (std::size_t i = 0; i < allowed.size(); ++i)
        list += (i ? (i + 1 == allowed.size() ? " or " : ", ") : "") + allowed[i];
    throw UsageError{command + ": --out FILE must end in " + list + ", got '" + out + "'"};
}

void PrintNotices(const std::string& notices)
{
    std::size_t start = 0;
    while (start < notices.size()) {
        std::size_t end = notices.find('\n', start);
        if (end == std::string::npos)
            end = notices.size();
        std::fprintf(stderr, "texora-cli: %s\n", notices.substr(start, end - start).c_str());
        start = end + 1;
    }
}

int RunBake(const std::vector<std::string>& args, int threads, RunState& run)
{
    TSession session = StartSession();
    session.Settings.Threads = threads;
    TSettings& settings = session.Settings;
    ObjectChoice object("bake");
    std::optional<std::string> out;
    std::optional<TRotation> rotation;
    std::vector<SourceRequest> sources;
    bool shadow = false;
    TDbl3D light = {0, 3, 0}, view = {0, 3, 0}; // the preview's camera at start, as the window has it
    OptionReader options("bake", args);
    for (std::string name, value; options.Next(name, value, {"--overwrite", "--shadow", "--sphere"});) {
        if (object.Take(name, value)) {
            continue;
        } else if (name == "--out") {
            out = value;
        } else if (name == "--size") {
            settings.TxWidth = kTextureWidths[std::size_t(ParseChoice(name, value, {"512", "1024", "2048"}))];
        } else if (name == "--depth") {
            settings.DepthMapWidth = ParseIntegerInRange(name, value, kDepthMapWidthRange);
        } else if (name == "--rotate") {
            rotation = ParseRotation(value);
        } else if (name == "--grid") {
            settings.MeshTexure = ParseOnOff(name, value);
        } else if (name == "--overwrite") {
            settings.FileOverWrite = true;
        } else if (name == "--type") {
            settings.Type = ParseChoice(name, value, {"sunrays", "xray"});
        } else if (name == "--source") {
            sources.push_back(ParseSource(value));
        } else if (name == "--shadow") {
            shadow = true;
        } else if (name == "--light") {
            light = ParseVector(name, value);
        } else if (name == "--view") {
            view = ParseVector(name, value);
        } else if (name == "--shading") {
            settings.ShadingType = ParseChoice(name, value, {"flat", "gouraud", "phong"});
        } else if (name == "--lighting") {
            settings.LightingType = ParseChoice(name, value, {"lambert", "phong-blinn", "oren-nayar", "cook-torrance"});
        } else if (name == "--ka") {
            settings.Ka = ParseInRange(name, value, kShadeFactorRange);
        } else if (name == "--kd") {
            settings.Kd = ParseInRange(name, value, kShadeFactorRange);
        } else if (name == "--ks") {
            settings.Ks = ParseInRange(name, value, kShadeFactorRange);
        } else if (name == "--kp") {
            settings.Kp = ParseInRange(name, value, kKpRange);
        } else if (name == "--self-shadow") {
            settings.SelfShadow = ParseOnOff(name, value);
        } else if (name == "--blend") {
            settings.Blend = ParseChoice(name, value, {"stack", "angle"});
        } else if (name == "--blend-limit") {
            settings.BlendLimit = ParseInRange(name, value, kBlendLimitRange);
        } else if (name == "--blend-sharpness") {
            settings.BlendSharpness = ParseInRange(name, value, kBlendSharpnessRange);
        } else if (name == "--match-colours") {
            settings.MatchColours = ParseOnOff(name, value);
        } else if (name == "--source-alpha") {
            settings.SourceAlpha = ParseOnOff(name, value);
        } else if (name == "--fill") {
            settings.FillUnseen = ParseOnOff(name, value);
        } else {
            throw UsageError{"bake: unknown option '" + name + "'"};
        }
    }
    object.Check();
    if (!out || out->empty())
        throw UsageError{"bake needs --out FILE"};
    CheckOutExtension("bake", *out, {".png", ".tga", ".psd"});

    OpenObject(session, object.File, true, false, run);
    if (rotation)
        SetRotations(session, *rotation);

    // Every source is read before anything is baked or written.
    SourceResetAll(session);
    for (const SourceRequest& request : sources) {
        SelectSource(session, request.Direction);
        OpenSourceFile(session, request.Image);
        if (request.Placement)
            SetCurrentPlacement(session, *request.Placement);
    }

    StderrProgress progress("Baking");
    for (const SourceRequest& request : sources) {
        SelectSource(session, request.Direction);
        TextureBake(session, progress);
    }
    if (shadow) {
        EnterShadowMode(session);
        session.Camera.LightDirection = ObjectToPreview(light);
        session.Camera.Position = ObjectToPreview(view);
        TextureBakeShadow(session, progress);
    }

    const std::vector<std::string> written = TextureSave(session, *out);
    PrintNotices(session.State.SaveNotices);
    for (const std::string& file : written)
        std::printf("%s\n", file.c_str());
    return 0;
}

int RunTemplate(const std::vector<std::string>& args, int threads, RunState& run)
{
    TSession session = StartSession();
    session.Settings.Threads = threads;
    TSettings& settings = session.Settings;
    ObjectChoice object("template");
    std::optional<std::string> out;
    std::optional<int> direction;
    std::optional<TRotation> rotation;
    OptionReader options("template", args);
    for (std::string name, value; options.Next(name, value, {"--sphere"});) {
        if (object.Take(name, value)) {
            continue;
        } else if (name == "--direction") {
            direction = ParseIntegerInRange(name, value, kSoDirRange);
        } else if (name == "--out") {
            out = value;
        } else if (name == "--width") {
            settings.SoObjWidth = ParseIntegerInRange(name, value, kSoObjWidthRange);
        } else if (name == "--rotate") {
            rotation = ParseRotation(value);
        } else {
            throw UsageError{"template: unknown option '" + name + "'"};
        }
    }
    object.Check();
    if (!direction)
        throw UsageError{"template needs --direction D (0 to 5)"};
    if (!out || out->empty())
        throw UsageError{"template needs --out FILE"};
    CheckOutExtension("template", *out, {".png", ".tga"});

    OpenObject(session, object.File, false, false, run);
    if (rotation)
        SetRotations(session, *rotation);
    SelectSource(session, *direction);
    std::string written;
    try {
        written = SourceSaveTemplate(session, *out);
    } catch (const std::exception&) {
        PrintNotices(session.State.SaveNotices);
        throw;
    }
    PrintNotices(session.State.SaveNotices);
    std::printf("%s\n", written.c_str());
    return 0;
}

// Takes every "--threads N" (or "--threads=N") out of args, wherever it stands; the last one
// counts. 0 when none is given.
int TakeThreadsOption(std::vector<std::string>& args)
{
    int threads = 0;
    for (std::size_t i = 0; i < args.size();) {
        std::string value;
        if (args[i] == "--threads") {
            if (i + 1 >= args.size())
                throw UsageError{"--threads needs a value"};
            value = args[i + 1];
            args.erase(args.begin() + std::ptrdiff_t(i), args.begin() + std::ptrdiff_t(i + 2));
        } else if (args[i].starts_with("--threads=")) {
            value = args[i].substr(10);
            args.erase(args.begin() + std::ptrdiff_t(i));
        } else {
            ++i;
            continue;
        }
        threads = ParseIntegerInRange("--threads", value, kThreadsRange);
    }
    return threads;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    RunState run;
    try {
        const bool help = std::find(args.begin(), args.end(), "--help") != args.end();
        const int threads = help ? 0 : TakeThreadsOption(args);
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
            return RunInfo(args, threads, run);
        if (command == "dump")
            return RunDump(args, threads, run);
        if (command == "bake")
            return RunBake(args, threads, run);
        if (command == "template")
            return RunTemplate(args, threads, run);
        throw UsageError{"unknown command '" + command + "'"};
    } catch (const UsageError& e) {
        std::fprintf(stderr, "texora-cli: %s\nTry 'texora-cli --help' for more information.\n", e.Message.c_str());
        return 2;
    } catch (const std::bad_alloc&) {
        // Whatever the command held is freed by now, so the message can still be made.
        std::fprintf(stderr, "texora-cli: %s%snot enough memory\n", run.Subject.c_str(),
                     run.Subject.empty() ? "" : ": ");
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "texora-cli: %s\n", e.what());
        return 1;
    }
}
