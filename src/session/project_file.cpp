/*
 * Turns a TProject into JSON text and back. Writing builds an ordered tree, so the keys appear in
 * the order they are set, and files under the project's folder are stored relative to it. Reading
 * checks size and nesting before parsing, then takes the values through a TReader, which throws
 * with the file name and key path at the first problem, so a project is returned only when all of
 * it passed. Both ways share the name tables, whose positions are the numbers held in TProject.
 */
#include "session/project_file.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <span>
#include <sstream>

#include <nlohmann/json.hpp>

#include "base/file_bytes.h"
#include "base/file_error.h"
#include "base/safe_file.h"
#include "session/settings.h"

namespace {

using TJson = nlohmann::ordered_json;
namespace fs = std::filesystem;

constexpr const char* kFormatName = "texora project";
constexpr const char* kShadowName = "shadow";
// The position is the layer number, with the shadow after the directions. ReadLayers and
// LayerNames both rely on this order, and the directions must stand as in kDirectionNames.
constexpr std::array<const char*, kSourceCount + 1> kLayerNames = {"-Y", "+X", "-Z", "+Y", "-X", "+Z", kShadowName};
// As in the tables below, a name's position is the number kept in the project: "x-ray" is type 1.
// Files hold the name, so reordering a table would make the same file load as another number.
constexpr std::array<const char*, 2> kTypeNames = {"sunrays", "x-ray"};
constexpr std::array<const char*, 2> kLayoutNames = {"file", "auto"};
constexpr std::array<const char*, 2> kBlendNames = {"stack", "angle"};
constexpr std::array<const char*, 3> kShadingNames = {"flat", "gouraud", "phong"};
constexpr std::array<const char*, 4> kLightingNames = {"lambert", "phong-blinn", "oren-nayar", "cook-torrance"};
// No name the format knows is longer; a longer text is refused before it is compared.
constexpr std::size_t kMaxNameBytes = 32;

// Made absolute first, so that a project named without a folder yields the working folder. Writing
// and reading both use it, which makes a stored relative path lead back to the same file.
fs::path ProjectFolder(const std::string& projectPath)
{
    return fs::absolute(fs::path(projectPath)).lexically_normal().parent_path();
}

// With the folder /p, the file /p/img/a.png is stored as "img/a.png", while /q/a.png would need a
// leading ".." and is stored in full. Both forms are written with forward slashes.
std::string StoredPath(const std::string& path, const fs::path& folder)
{
    const fs::path full = fs::absolute(fs::path(path)).lexically_normal();
    const fs::path relative = full.lexically_relative(folder);
    // lexically_relative gives an empty path when the two have no common root, such as two Windows
    // drives; this is tested first because an empty path has no first element to look at. The
    // whole element is compared, so a folder named "..old" still counts as inside.
    if (!relative.empty() && *relative.begin() != ".." && relative.is_relative())
        return relative.generic_string();
    return full.generic_string();
}

// No file is written as null, which TReader::Path turns back into an empty string; an empty text
// would be refused there.
TJson PathValue(const std::string& path, const fs::path& folder)
{
    return path.empty() ? TJson(nullptr) : TJson(StoredPath(path, folder));
}

TJson Vector(const TDbl3D& v) { return TJson::array({v[0], v[1], v[2]}); }

// ---------------------------------------------------------------------------------------------
// Reading: each value is taken through a TField that knows its key path for messages.

class TReader {
public:
    explicit TReader(const std::string& fileName) : fileName_(fileName) {}

    // An empty where stands for the file as a whole, and the message then goes without a key path.
    // Since it never returns, the checks below can go on as if the value were right, and Choice
    // can end with it.
    [[noreturn]] void Fail(const std::string& where, const std::string& problem) const
    {
        ThrowFileError(fileName_, where.empty() ? problem : where + ": " + problem);
    }

    // The result refers into the tree of object, which must stay alive and unchanged while it is
    // used. Callers check first that object is one: find reports any other type as not found, and
    // the message would speak of a missing key.
    const TJson& Key(const TJson& object, const std::string& where, const char* key) const
    {
        const auto found = object.find(key);
        if (found == object.end())
            Fail(where, std::string("the key \"") + key + "\" is missing");
        return *found;
    }

    // Every key of object must be one of keys.
    void OnlyKeys(const TJson& object, const std::string& where, std::initializer_list<const char*> keys) const
    {
        for (const auto& item : object.items()) {
            const bool known =
                std::any_of(keys.begin(), keys.end(), [&](const char* key) { return item.key() == key; });
            // Without this refusal a misspelt optional key, such as "layout", would pass as absent
            // and the default would be used unnoticed.
            if (!known)
                Fail(where, "unknown key \"" + Shown(item.key()) + "\"");
        }
    }

    // Hands the same reference back, so that the check can be wrapped around Key in one
    // expression.
    const TJson& Object(const TJson& value, const std::string& where) const
    {
        if (!value.is_object())
            Fail(where, "expected an object, found " + TypeName(value));
        return value;
    }

    // The exact size is required so that callers can index the elements without a check of their
    // own.
    const TJson& Array(const TJson& value, const std::string& where, std::size_t size) const
    {
        if (!value.is_array())
            Fail(where, "expected an array, found " + TypeName(value));
        if (value.size() != size)
            Fail(where, "expected " + std::to_string(size) + " values, found " + std::to_string(value.size()));
        return value;
    }

    // Nothing is converted: 0, 1 and the text "true" are refused.
    bool Bool(const TJson& value, const std::string& where) const
    {
        if (!value.is_boolean())
            Fail(where, "expected true or false, found " + TypeName(value));
        return value.get<bool>();
    }

    double Number(const TJson& value, const std::string& where, TRange<double> range) const
    {
        if (!value.is_number())
            Fail(where, "expected a number, found " + TypeName(value));
        const double number = value.get<double>();
        // Both bounds are allowed. The test is negated so that a NaN would be refused too, as each
        // comparison with it is false.
        if (!(number >= range.Min && number <= range.Max))
            Fail(where, Shown(value.dump()) + " is outside " + Text(range.Min) + " to " + Text(range.Max));
        return number;
    }

    // The way the number is written decides: 90 passes, but 90.0 is a floating-point value to the
    // library and is refused.
    std::int64_t Integer(const TJson& value, const std::string& where) const
    {
        if (!value.is_number_integer())
            Fail(where, "expected a whole number, found " + Shown(value.dump()));
        // The parser keeps numbers without a minus sign as unsigned, so 9223372036854775808, one
        // above INT64_MAX, would come out negative from the conversion below.
        if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(INT64_MAX))
            Fail(where, Shown(value.dump()) + " is too large");
        return value.get<std::int64_t>();
    }

    // One of names, given by its name; its index.
    template <std::size_t N>
    int Choice(const TJson& value, const std::string& where, const std::array<const char*, N>& names) const
    {
        if (!value.is_string())
            Fail(where, "expected a name, found " + TypeName(value));
        const std::string& text = value.get_ref<const std::string&>();
        if (text.size() <= kMaxNameBytes)
            for (std::size_t i = 0; i < N; ++i)
                if (text == names[i])
                    return int(i);
        // Lists the allowed names for the message: three names become "flat", "gouraud" or
        // "phong", with a comma before the middle one and "or" before the last.
        std::string list;
        for (std::size_t i = 0; i < N; ++i)
            list += (i == 0 ? "\"" : i + 1 == N ? " or \"" : ", \"") + std::string(names[i]) + "\"";
        Fail(where, "\"" + Shown(text) + "\" is not " + list);
    }

    // A path or null (none); a relative path is taken from folder.
    std::string Path(const TJson& value, const std::string& where, const fs::path& folder) const
    {
        if (value.is_null())
            return {};
        if (!value.is_string())
            Fail(where, "expected a file name or null, found " + TypeName(value));
        const std::string& text = value.get_ref<const std::string&>();
        if (text.empty())
            Fail(where, "the file name is empty");
        if (text.size() > kMaxProjectPathBytes)
            Fail(where, "the file name is " + std::to_string(text.size()) + " bytes long; at most " +
                            std::to_string(kMaxProjectPathBytes) + " are allowed");
        // The cast keeps the bytes from 0x80 on, as in UTF-8 names, from being negative where char
        // is signed; they would otherwise count as below 0x20.
        for (const char c : text)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                Fail(where, "the file name \"" + Shown(text) + "\" holds a control character");
        // For a project in /p, "img/a.png" becomes /p/img/a.png, whatever the working folder is;
        // an absolute path ignores the folder. Whether the file exists is not looked at here.
        const fs::path path(text);
        return (path.is_absolute() ? path : folder / path).lexically_normal().string();
    }

    // Each element is checked under its own path, so a bad third value of the light is reported at
    // "shadow.light[2]".
    TDbl3D Vector(const TJson& value, const std::string& where) const
    {
        Array(value, where, 3);
        TDbl3D v{};
        for (std::size_t i = 0; i < 3; ++i)
            v[i] = Number(value[i], where + "[" + std::to_string(i) + "]", kProjectVectorRange);
        return v;
    }

    // Text from the file as a message shows it: cut short, control characters as "?".
    static std::string Shown(const std::string& text)
    {
        constexpr std::size_t kShownBytes = 40;
        std::string shown = text.substr(0, kShownBytes);
        for (char& c : shown)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                c = '?';
        // The original length decides, so a text of exactly 40 bytes is shown whole and without
        // dots.
        return text.size() > kShownBytes ? shown + "..." : shown;
    }

private:
    // Names the type for an "expected ..., found ..." message. Booleans and numbers are shown by
    // their value, which helps more than the type: "expected true or false, found 1".
    static std::string TypeName(const TJson& value)
    {
        switch (value.type()) {
        case TJson::value_t::null:
            return "null";
        case TJson::value_t::object:
            return "an object";
        case TJson::value_t::array:
            return "an array";
        case TJson::value_t::string:
            return "a text";
        case TJson::value_t::boolean:
            return value.get<bool>() ? "true" : "false";
        default:
            return Shown(value.dump());
        }
    }

    // A stream writes the bounds in short form, 0.5 as "0.5", where std::to_string would give
    // "0.500000".
    static std::string Text(double value)
    {
        std::ostringstream out;
        out << value;
        return out.str();
    }

    // Only a reference: the string given to the constructor must outlive the reader.
    const std::string& fileName_;
};

// The deepest nesting of arrays and objects, counted before parsing so that a hostile file
// costs neither a deep tree nor a deep recursion; strings are skipped.
int NestingDepth(std::string_view text)
{
    // Brackets are counted without matching their kinds, since the parser refuses malformed text
    // later. The text {"a":[1]} gives 2.
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
            // One level too many settles the caller's question, so the rest of the text is not
            // scanned and the result is kMaxProjectDepth + 1 rather than the true depth.
            if (deepest > kMaxProjectDepth)
                return deepest;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

// Reads one entry of "sources". direction is its place in the list, and the name inside must agree
// with it, so an entry moved to another place is refused instead of being given to the wrong
// direction.
TProjectSource ReadSource(const TReader& in, const TJson& value, const std::string& where, int direction,
                          const fs::path& folder)
{
    in.Object(value, where);
    in.OnlyKeys(value, where,
                {"direction", "file", "turn", "mirrored", "placement", "distance", "distance-from-photo"});
    if (in.Choice(in.Key(value, where, "direction"), where + ".direction", kDirectionNames) != direction)
        in.Fail(where + ".direction", std::string("expected \"") + kDirectionNames[std::size_t(direction)] +
                                          "\": the sources are listed in direction order");
    TProjectSource source;
    source.File = in.Path(in.Key(value, where, "file"), where + ".file", folder);
    const std::int64_t turn = in.Integer(in.Key(value, where, "turn"), where + ".turn");
    if (turn != 0 && turn != 90 && turn != 180 && turn != 270)
        in.Fail(where + ".turn", std::to_string(turn) + " is not 0, 90, 180 or 270");
    // The file holds degrees and the project quarter turns: 270 becomes 3. The test above leaves
    // only multiples of 90, so the division is exact.
    source.Turn.Quarter = int(turn / 90);
    source.Turn.Mirror = in.Bool(in.Key(value, where, "mirrored"), where + ".mirrored");

    // The path of the nested object, so that messages read like "sources[2].placement.x-size".
    const std::string at = where + ".placement";
    const TJson& placement = in.Object(in.Key(value, where, "placement"), at);
    in.OnlyKeys(placement, at, {"x-offset", "y-offset", "x-size", "y-size"});
    source.Placement.XOffset = in.Number(in.Key(placement, at, "x-offset"), at + ".x-offset", kPlacementOffsetRange);
    source.Placement.YOffset = in.Number(in.Key(placement, at, "y-offset"), at + ".y-offset", kPlacementOffsetRange);
    source.Placement.XSize = in.Number(in.Key(placement, at, "x-size"), at + ".x-size", kPlacementSizeRange);
    source.Placement.YSize = in.Number(in.Key(placement, at, "y-size"), at + ".y-size", kPlacementSizeRange);
    // Whether the object allows the distance is known once it is loaded; here only its bounds.
    source.Placement.Distance =
        in.Number(in.Key(value, where, "distance"), where + ".distance", {0.0, kMaxSourceDistance});
    source.DistanceFromPhoto = in.Bool(in.Key(value, where, "distance-from-photo"), where + ".distance-from-photo");
    return source;
}

// A list of layers (or of directions only) by name, each at most once.
std::vector<int> ReadLayers(const TReader& in, const TJson& value, const std::string& where,
                            bool directionsOnly = false)
{
    // TReader::Array does not fit here, as it wants an exact size: a list may be empty or leave
    // names out.
    if (!value.is_array())
        in.Fail(where, "expected an array");
    const std::size_t most = directionsOnly ? kDirectionNames.size() : kLayerNames.size();
    // A list longer than the table must repeat a name, so it is refused before any element is
    // read; this also keeps the search for duplicates below short.
    if (value.size() > most)
        in.Fail(where, "lists " + std::to_string(value.size()) + " names; there are " + std::to_string(most));
    std::vector<int> layers;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const std::string at = where + "[" + std::to_string(i) + "]";
        const int layer =
            directionsOnly ? in.Choice(value[i], at, kDirectionNames) : in.Choice(value[i], at, kLayerNames);
        // A direction has the same number in both tables, so kLayerNames can name the duplicate
        // for either kind of list.
        if (std::find(layers.begin(), layers.end(), layer) != layers.end())
            in.Fail(at, std::string("\"") + kLayerNames[std::size_t(layer)] + "\" is listed twice");
        layers.push_back(layer);
    }
    return layers;
}

// The reverse of ReadLayers. Starting from an explicit array writes an empty list as [], where a
// plain TJson would give null, which ReadLayers refuses. A number outside the table throws
// std::out_of_range.
TJson LayerNames(const std::vector<int>& layers)
{
    TJson names = TJson::array();
    for (const int layer : layers)
        names.push_back(kLayerNames.at(std::size_t(layer)));
    return names;
}

// Fills shadow value by value, so a refusal leaves it half filled. ReadProjectText passes a part
// of its local project, which is dropped when that happens.
void ReadShadow(const TReader& in, const TJson& value, TProjectShadow& shadow)
{
    const std::string where = "shadow";
    in.Object(value, where);
    in.OnlyKeys(value, where, {"self-shadow", "shading", "lighting", "ka", "kd", "ks", "kp", "light", "camera"});
    shadow.SelfShadow = in.Bool(in.Key(value, where, "self-shadow"), "shadow.self-shadow");
    shadow.ShadingType = in.Choice(in.Key(value, where, "shading"), "shadow.shading", kShadingNames);
    shadow.LightingType = in.Choice(in.Key(value, where, "lighting"), "shadow.lighting", kLightingNames);
    shadow.Ka = in.Number(in.Key(value, where, "ka"), "shadow.ka", kShadeFactorRange);
    shadow.Kd = in.Number(in.Key(value, where, "kd"), "shadow.kd", kShadeFactorRange);
    shadow.Ks = in.Number(in.Key(value, where, "ks"), "shadow.ks", kShadeFactorRange);
    shadow.Kp = in.Number(in.Key(value, where, "kp"), "shadow.kp", kKpRange);
    shadow.LightDirection = in.Vector(in.Key(value, where, "light"), "shadow.light");
    // A vector without length points nowhere. The comparison is exact, so a very short vector
    // still passes; the camera's position may be 0, 0, 0.
    if (shadow.LightDirection == TDbl3D{0.0, 0.0, 0.0})
        in.Fail("shadow.light", "the light's direction is 0, 0, 0");
    shadow.CameraPosition = in.Vector(in.Key(value, where, "camera"), "shadow.camera");
}

} // namespace

// The result depends on projectPath as well: the same project saved into another folder gets other
// relative paths. Nothing is written to disk here.
std::string ProjectText(const TProject& project, const std::string& projectPath)
{
    const fs::path folder = ProjectFolder(projectPath);
    TJson root;
    root["format"] = kFormatName;
    root["version"] = kProjectVersion;
    // The library makes an object of a braced list whose elements are all pairs beginning with a
    // text; this holds for the nested lists below too.
    root["object"] = {{"file", PathValue(project.ObjectFile, folder)},
                      {"rotation", Vector({project.Rotation.X, project.Rotation.Y, project.Rotation.Z})}};
    // Written only when it differs from File, so the key is optional for the reader, which then
    // keeps the default of TProject.
    if (project.Layout != TLayoutMode::File)
        root["object"]["layout"] = kLayoutNames.at(std::size_t(project.Layout));
    root["texture"] = {{"size", project.TxWidth}, {"grid", project.MeshTexure}};
    // The at() calls throw std::out_of_range for a number without a name, so no text is made from
    // such a project.
    root["bake"] = {{"type", kTypeNames.at(std::size_t(project.Type))},
                    {"depth-map", project.DepthMapWidth},
                    {"blend", kBlendNames.at(std::size_t(project.Blend))},
                    {"blend-limit", project.BlendLimit},
                    {"blend-sharpness", project.BlendSharpness},
                    {"match-colours", project.MatchColours},
                    {"source-alpha", project.SourceAlpha},
                    {"fill-unseen", project.FillUnseen},
                    {"even-lighting", project.EvenLighting}};
    TJson sources = TJson::array();
    for (std::size_t d = 0; d < kSourceCount; ++d) {
        const TProjectSource& source = project.Sources[d];
        const TSourcePlacement& p = source.Placement;
        // Quarter may lie outside 0 to 3 and is brought into it before it is written, as the
        // reader takes four angles only: for -1, -1 % 4 is -1, plus 4 is 3, and 3 * 90 gives 270.
        sources.push_back(
            {{"direction", kDirectionNames[d]},
             {"file", PathValue(source.File, folder)},
             {"turn", ((source.Turn.Quarter % 4) + 4) % 4 * 90},
             {"mirrored", source.Turn.Mirror},
             {"placement",
              {{"x-offset", p.XOffset}, {"y-offset", p.YOffset}, {"x-size", p.XSize}, {"y-size", p.YSize}}},
             {"distance", p.Distance},
             {"distance-from-photo", source.DistanceFromPhoto}});
    }
    root["sources"] = std::move(sources);
    root["source-order"] = LayerNames(project.SourceOrder);
    root["bake-order"] = LayerNames(project.BakeOrder);
    root["hidden-layers"] = LayerNames(project.HiddenLayers);
    const TProjectShadow& s = project.Shadow;
    root["shadow"] = {{"self-shadow", s.SelfShadow},
                      {"shading", kShadingNames.at(std::size_t(s.ShadingType))},
                      {"lighting", kLightingNames.at(std::size_t(s.LightingType))},
                      {"ka", s.Ka},
                      {"kd", s.Kd},
                      {"ks", s.Ks},
                      {"kp", s.Kp},
                      {"light", Vector(s.LightDirection)},
                      {"camera", Vector(s.CameraPosition)}};
    // Indented by two spaces. dump throws when a text, such as a path, is not valid UTF-8.
    return root.dump(2) + "\n";
}

// fileName is not opened here; it names the file in messages and gives the folder from which
// relative paths are taken.
TProject ReadProjectText(std::string_view text, const std::string& fileName)
{
    const TReader in(fileName);
    if (text.size() > kMaxProjectBytes)
        in.Fail("", "the file is " + std::to_string(text.size()) + " bytes long; a project may be at most " +
                        std::to_string(kMaxProjectBytes));
    // This must come before the parsing, as it bounds the tree that the parser builds.
    if (NestingDepth(text) > kMaxProjectDepth)
        in.Fail("", "arrays and objects are nested more than " + std::to_string(kMaxProjectDepth) + " deep");
    TJson root;
    try {
        root = TJson::parse(text.begin(), text.end());
    } catch (const TJson::exception& error) {
        // A syntax error, or a number beyond a double's range; the library's message without
        // its "[json.exception...] " tag.
        std::string message = error.what();
        if (const std::size_t end = message.find("] "); message.starts_with("[json.") && end != std::string::npos)
            message.erase(0, end + 2);
        in.Fail("", "not a project file (" + message + ")");
    }
    // Tested first, so that some other JSON file is called no project instead of one with a
    // missing key. contains must come before root["format"], which would add the key to this tree
    // if it were absent.
    if (!root.is_object() || !root.contains("format") || root["format"] != kFormatName)
        in.Fail("", std::string("not a project file (no \"format\": \"") + kFormatName + "\")");
    const std::int64_t version = in.Integer(in.Key(root, "", "version"), "version");
    // Judged before the unknown keys, so that a newer project with additional keys is reported as
    // newer and not as faulty.
    if (version > kProjectVersion)
        in.Fail("", "the project is of version " + std::to_string(version) + ", newer than this program reads (" +
                        std::to_string(kProjectVersion) + ")");
    if (version < 1)
        in.Fail("version", std::to_string(version) + " is not a version of the format");
    in.OnlyKeys(root, "",
                {"format", "version", "object", "texture", "bake", "sources", "source-order", "bake-order",
                 "hidden-layers", "shadow"});

    const fs::path folder = ProjectFolder(fileName);
    TProject project;
    const TJson& object = in.Object(in.Key(root, "", "object"), "object");
    in.OnlyKeys(object, "object", {"file", "rotation", "layout"});
    project.ObjectFile = in.Path(in.Key(object, "object", "file"), "object.file", folder);
    const TJson& rotation = in.Array(in.Key(object, "object", "rotation"), "object.rotation", 3);
    project.Rotation = {in.Number(rotation[0], "object.rotation[0]", kRotateRange),
                        in.Number(rotation[1], "object.rotation[1]", kRotateRange),
                        in.Number(rotation[2], "object.rotation[2]", kRotateRange)};
    // The one optional key: when it is absent, Layout stays as TProject sets it.
    if (object.contains("layout"))
        project.Layout = TLayoutMode(in.Choice(in.Key(object, "object", "layout"), "object.layout", kLayoutNames));

    const TJson& texture = in.Object(in.Key(root, "", "texture"), "texture");
    in.OnlyKeys(texture, "texture", {"size", "grid"});
    const std::int64_t size = in.Integer(in.Key(texture, "texture", "size"), "texture.size");
    // The search runs on the 64-bit value, before it is narrowed to int, so a huge number cannot
    // wrap round to an allowed width.
    if (std::find(kTextureWidths.begin(), kTextureWidths.end(), size) == kTextureWidths.end())
        in.Fail("texture.size", std::to_string(size) + " is not 512, 1024 or 2048");
    project.TxWidth = int(size);
    project.MeshTexure = in.Bool(in.Key(texture, "texture", "grid"), "texture.grid");

    const TJson& bake = in.Object(in.Key(root, "", "bake"), "bake");
    in.OnlyKeys(bake, "bake",
                {"type", "depth-map", "blend", "blend-limit", "blend-sharpness", "match-colours", "source-alpha",
                 "fill-unseen", "even-lighting"});
    project.Type = in.Choice(in.Key(bake, "bake", "type"), "bake.type", kTypeNames);
    const std::int64_t depth = in.Integer(in.Key(bake, "bake", "depth-map"), "bake.depth-map");
    // Checked as a 64-bit value as well, which makes the conversion to int below lossless.
    if (depth < kDepthMapWidthRange.Min || depth > kDepthMapWidthRange.Max)
        in.Fail("bake.depth-map", std::to_string(depth) + " is outside " + std::to_string(kDepthMapWidthRange.Min) +
                                      " to " + std::to_string(kDepthMapWidthRange.Max));
    project.DepthMapWidth = int(depth);
    project.Blend = in.Choice(in.Key(bake, "bake", "blend"), "bake.blend", kBlendNames);
    project.BlendLimit = in.Number(in.Key(bake, "bake", "blend-limit"), "bake.blend-limit", kBlendLimitRange);
    project.BlendSharpness =
        in.Number(in.Key(bake, "bake", "blend-sharpness"), "bake.blend-sharpness", kBlendSharpnessRange);
    project.MatchColours = in.Bool(in.Key(bake, "bake", "match-colours"), "bake.match-colours");
    project.SourceAlpha = in.Bool(in.Key(bake, "bake", "source-alpha"), "bake.source-alpha");
    project.FillUnseen = in.Bool(in.Key(bake, "bake", "fill-unseen"), "bake.fill-unseen");
    project.EvenLighting = in.Bool(in.Key(bake, "bake", "even-lighting"), "bake.even-lighting");

    // Exactly one entry for each direction is required, with "file" null where there is no photo,
    // so the index in the list is also the index in Sources.
    const TJson& sources = in.Array(in.Key(root, "", "sources"), "sources", kSourceCount);
    for (int d = 0; d < kSourceCount; ++d)
        project.Sources[std::size_t(d)] =
            ReadSource(in, sources[std::size_t(d)], "sources[" + std::to_string(d) + "]", d, folder);

    // Only this list is limited to directions; the next two may name the shadow too. The lists are
    // not compared with each other, so a hidden layer may also stand in the bake order.
    project.SourceOrder = ReadLayers(in, in.Key(root, "", "source-order"), "source-order", true);
    project.BakeOrder = ReadLayers(in, in.Key(root, "", "bake-order"), "bake-order");
    project.HiddenLayers = ReadLayers(in, in.Key(root, "", "hidden-layers"), "hidden-layers");

    ReadShadow(in, in.Key(root, "", "shadow"), project.Shadow);
    return project;
}

TProject ReadProjectFile(const std::string& fileName)
{
    // A huge file is refused by its size, before its bytes are read.
    std::error_code error;
    // With an error code these calls do not throw, so a file that is missing or cannot be examined
    // goes on to ReadFileBytes. What is not a regular file has no size to test here and meets the
    // same limit in ReadProjectText.
    if (fs::is_regular_file(fileName, error)) {
        const std::uintmax_t size = fs::file_size(fileName, error);
        if (!error && size > kMaxProjectBytes)
            ThrowFileError(fileName, "the file is " + std::to_string(size) + " bytes long; a project may be at most " +
                                         std::to_string(kMaxProjectBytes));
    }
    const std::vector<std::uint8_t> bytes = ReadFileBytes(fileName);
    // The view only borrows bytes, which live until the call has returned. An empty file gives an
    // empty view, which the parser refuses.
    return ReadProjectText({reinterpret_cast<const char*>(bytes.data()), bytes.size()}, fileName);
}

void WriteProjectFile(const TProject& project, const std::string& fileName)
{
    // The whole text is made before the file is touched, so a project that cannot be put into
    // words throws while an earlier file is still as it was.
    const std::string text = ProjectText(project, fileName);
    WriteFileSafely(fileName, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}
