/*
 * Turns the <triangles> elements of a COLLADA document into the parts of a TOBJStates.
 * ReadColladaText runs a TReader, which parses the text, walks the scene's geometry instances once
 * to check and count them, sizes the object, then fills one part per <triangles> of each instance.
 * Failures take two paths: a line added to the shared problem list lets the reading go on, so that
 * several can be shown together, while a thrown TReadError ends it at once. A single line in the
 * list makes the whole read fail and leaves the object cleared. LoadColladaFile does the same for
 * a file and puts its name before the message.
 */
#include "object/collada_reader.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <new>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "base/file_bytes.h"
#include "imageio/picture.h"

namespace {

// Comments must become nodes (they count as children); white-space-only text must not.
// Processing instructions, the declaration and the doctype stay out of the tree.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_comments;

// The wording, misspellings included, is what users see and what scripts match.
constexpr std::string_view kNotFound = " is not found..";
constexpr std::string_view kNoTriangles = "triangle element is not found..";
constexpr std::string_view kNoTriangleInfo = "Triangle Infomation is not found..";
constexpr std::string_view kNoVertexSource = "VERTEX source is not found..";
constexpr std::string_view kNoNormalSource = "NORMAL source is not found..";
constexpr std::string_view kNoTexcoordSource = "TEXCOORD source is not found..";
// The triangle count is appended, so a part of 12 triangles without a material is named
// "Traiangles 12".
constexpr std::string_view kUnnamedPart = "Traiangles ";
constexpr const char* kHeading = "Collada Read Error";

// Per triangle: position, normal and texture-coordinate index of corner 0, then corners 1 and 2.
using TTrOfs = std::vector<std::array<std::int32_t, 9>>;

// The values index TInputs::Source and TInputs::Offset and are also the places inside each corner
// of a TTrOfs record: corner 2's normal index is at 3 * 2 + kNormal = 7. Changing a value changes
// the record layout that ReadTriangleIndices writes and ReadTriangles reads.
enum TSemantic {
    kVertex = 0,
    kNormal = 1,
    kTexcoord = 2
};

// An error that ends the reading: its message follows "XML Read Error: ".
struct TReadError {
    // Without the prefix, which ReadColladaText adds when it catches the error.
    std::string Message;
};

// A fixed set rather than isspace, whose answer depends on the locale.
bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// With the comma included, "1,2 3" splits into three tokens.
bool IsSeparator(char c) { return IsXmlSpace(c) || c == ','; }

// The result is a view into the same characters, so it lives as long as they do; blank text gives
// an empty view.
std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && IsXmlSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsXmlSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// A run of separators separates like one; there are no empty tokens.
template <class Visit> void ForEachToken(std::string_view text, Visit&& visit)
{
    std::size_t i = 0;
    const std::size_t size = text.size();
    while (i < size) {
        while (i < size && IsSeparator(text[i]))
            ++i;
        const std::size_t begin = i;
        while (i < size && !IsSeparator(text[i]))
            ++i;
        // After trailing separators begin equals size, and there is no token left to visit.
        if (i > begin)
            visit(text.substr(begin, i - begin));
    }
}

// Splits with ForEachToken, as the code that later stores the tokens does. The number found here
// is therefore exactly the number of visits, which lets ReadTriangleIndices write into a
// fixed-size array without checking each index.
std::size_t CountTokens(std::string_view text)
{
    std::size_t count = 0;
    ForEachToken(text, [&count](std::string_view) { ++count; });
    return count;
}

// from_chars takes no leading '+', which writers may put before a number.
std::string_view WithoutPlus(std::string_view token)
{
    // "+5" becomes "5", but "+-5" is kept whole so that from_chars refuses it instead of reading
    // -5.
    if (token.size() > 1 && token[0] == '+' && token[1] != '+' && token[1] != '-')
        token.remove_prefix(1);
    return token;
}

// Locale-independent. Infinities and NaNs (spelt out or by overflow) read as 0 like any other
// non-number: one of them would spoil the fitting of the whole object.
double ReadFloat(std::string_view token)
{
    token = WithoutPlus(token);
    double value = 0;
    const char* end = token.data() + token.size();
    const auto [ptr, ec] = std::from_chars(token.data(), end, value, std::chars_format::general);
    // ptr must reach the end, so "1.5abc" gives 0 and not 1.5. "1e999" fails through ec, while
    // "inf" and "nan" are accepted by from_chars and need the isfinite test.
    if (ec != std::errc() || ptr != end || !std::isfinite(value))
        return 0;
    return value;
}

// Null for an empty token, for trailing characters as in "3.0" and for values outside 32 bits, so
// callers can tell a bad number from a real 0.
std::optional<std::int32_t> ReadInt(std::string_view token)
{
    token = WithoutPlus(token);
    std::int32_t value = 0;
    const char* end = token.data() + token.size();
    const auto [ptr, ec] = std::from_chars(token.data(), end, value);
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

// A missing attribute has an empty value in pugixml, so it gives null just as a malformed one
// does.
std::optional<std::int32_t> IntAttribute(pugi::xml_node node, const char* name)
{
    return ReadInt(Trimmed(node.attribute(name).value()));
}

// False for a null node, whose type is not node_element, so a failed lookup can be passed straight
// in.
bool IsNamed(pugi::xml_node node, const char* name)
{
    return node.type() == pugi::node_element && std::strcmp(node.name(), name) == 0;
}

// Elements, comments and text with something other than white space; a blank CDATA section is
// as empty as blank text.
bool CountsAsChild(pugi::xml_node node)
{
    switch (node.type()) {
    case pugi::node_element:
    case pugi::node_comment:
        return true;
    case pugi::node_pcdata:
    case pugi::node_cdata:
        return !Trimmed(node.value()).empty();
    default:
        return false;
    }
}

// Counts children up to limit only, so that a check on a huge element stays cheap.
std::size_t CountChildren(pugi::xml_node node, std::size_t limit)
{
    std::size_t count = 0;
    for (pugi::xml_node child = node.first_child(); child && count < limit; child = child.next_sibling())
        if (CountsAsChild(child))
            ++count;
    return count;
}

// Null both when nothing counts as a child and when more than one does. Since comments count, a
// comment beside an otherwise single element makes the result null; blank text does not.
pugi::xml_node OnlyChild(pugi::xml_node node)
{
    pugi::xml_node only;
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (!CountsAsChild(child))
            continue;
        if (only)
            return {};
        only = child;
    }
    return only;
}

// The text content of node: all text below it in document order, without recursion, since
// nesting depth is the file's choice.
std::string_view TextOf(pugi::xml_node node, std::string& storage)
{
    const pugi::xml_node first = node.first_child();
    if (!first)
        return {};
    // The common case of a single text child is returned in place, without a copy. In the other
    // cases the view points into storage and holds only until storage is changed, so callers must
    // finish with one text before they fetch the next.
    if (!first.next_sibling() && (first.type() == pugi::node_pcdata || first.type() == pugi::node_cdata))
        return first.value();
    storage.clear();
    pugi::xml_node current = first;
    while (current) {
        if (current.type() == pugi::node_pcdata || current.type() == pugi::node_cdata)
            storage += current.value();
        if (current.first_child()) {
            current = current.first_child();
            continue;
        }
        // Climbs until some ancestor has a following sibling. Stopping at node itself keeps the
        // walk inside its subtree; otherwise it would go on into the text of node's own siblings.
        while (current != node && !current.next_sibling())
            current = current.parent();
        if (current == node)
            break;
        current = current.next_sibling();
    }
    return storage;
}

// Elements by id, the first of each id; a reference is "#" + id.
using TIdIndex = std::unordered_map<std::string_view, pugi::xml_node>;

// emplace leaves an existing entry alone, which is what keeps the first of each id. The keys are
// views into the parsed document, so an index must not outlive it.
void AddById(TIdIndex& index, pugi::xml_node node) { index.emplace(node.attribute("id").value(), node); }

// Resolves references within the document only: "#cube" looks up "cube", while "other.dae#cube"
// does not begin with '#' and gives a null node.
pugi::xml_node FindByReference(const TIdIndex& index, std::string_view reference)
{
    if (reference.empty() || reference.front() != '#')
        return {};
    const auto it = index.find(reference.substr(1));
    return it == index.end() ? pugi::xml_node() : it->second;
}

// What one mesh offers to its <triangles> elements: its sources and vertices by id, and the
// sources already read, since many elements may share one source.
struct TMeshContext {
    TIdIndex Sources;
    TIdIndex Vertices;
    // The dimension is part of the key because it decides whether a count is acceptable: 8 numbers
    // are four points of 2 but no whole number of points of 3. An empty optional records that the
    // source was tried and gave nothing.
    std::map<std::pair<pugi::xml_node_struct*, int>, std::optional<std::vector<double>>> Read;
};

// The two indexes are separate because a VERTEX input refers to a <vertices> element, whereas
// NORMAL and TEXCOORD refer to a <source> directly.
TMeshContext IndexMesh(pugi::xml_node mesh)
{
    TMeshContext context;
    for (pugi::xml_node source : mesh.children("source"))
        AddById(context.Sources, source);
    for (pugi::xml_node vertices : mesh.children("vertices"))
        AddById(context.Vertices, vertices);
    return context;
}

// The numbers of the source named by reference, as a whole number of points of `dimension`
// numbers, or null. A <float_array> counts only when its count attribute matches its text; a
// later matching one replaces an earlier one.
const std::vector<double>* ReadSource(TMeshContext& mesh, std::string_view reference, int dimension)
{
    const pugi::xml_node source = FindByReference(mesh.Sources, reference);
    if (!source)
        return nullptr;
    const auto key = std::make_pair(source.internal_object(), dimension);
    // A remembered failure is a hit too, so a large unusable source is not scanned again for each
    // element that names it.
    if (const auto done = mesh.Read.find(key); done != mesh.Read.end())
        return done->second ? &*done->second : nullptr;

    std::optional<std::vector<double>> points;
    std::string storage;
    for (pugi::xml_node array : source.children("float_array")) {
        const std::optional<std::int32_t> count = IntAttribute(array, "count");
        if (!count || *count <= 0 || *count % dimension != 0)
            continue;
        const std::string_view text = TextOf(array, storage);
        // Counting first keeps a false count from sizing the allocation.
        if (CountTokens(text) != std::size_t(*count))
            continue;
        std::vector<double> values;
        values.reserve(std::size_t(*count));
        ForEachToken(text, [&values](std::string_view token) { values.push_back(ReadFloat(token)); });
        points = std::move(values);
    }
    // The pointer handed out stays valid while further sources are read, since inserting into a
    // std::map does not move its elements. A container that relocates its values would break
    // callers that hold it.
    const auto stored = mesh.Read.emplace(key, std::move(points)).first;
    return stored->second ? &*stored->second : nullptr;
}

// An index outside the source gives the zero point instead of an error. With 9 values and D = 3
// the valid indices are 0 to 2; 3 and -1 both give (0, 0, 0).
template <std::size_t D> std::array<double, D> PointAt(const std::vector<double>& values, std::int32_t index)
{
    std::array<double, D> point{};
    if (index >= 0 && std::size_t(index) < values.size() / D)
        for (std::size_t i = 0; i < D; ++i)
            point[i] = values[std::size_t(index) * D + i];
    return point;
}

// Indexed by TSemantic. An offset of -1 means that the input is absent or its offset is
// unreadable. The source names are views into the document.
struct TInputs {
    std::string_view Source[3];
    std::int32_t Offset[3] = {-1, -1, -1};
};

// The inputs and the index list of one <triangles> element of n triangles. Offsets beyond the
// three indices of a corner would index past the corner, so they fail like missing ones.
bool ReadTriangleIndices(pugi::xml_node triangles, std::int32_t n, TInputs& inputs, TTrOfs& records)
{
    // Inputs with other semantics are passed over. If a semantic is repeated, the last input
    // replaces both the source and the offset of the earlier one.
    for (pugi::xml_node input : triangles.children("input")) {
        const std::string_view semantic = input.attribute("semantic").value();
        int which = -1;
        if (semantic == "VERTEX")
            which = kVertex;
        else if (semantic == "NORMAL")
            which = kNormal;
        else if (semantic == "TEXCOORD")
            which = kTexcoord;
        if (which < 0)
            continue;
        inputs.Source[which] = input.attribute("source").value();
        inputs.Offset[which] = IntAttribute(input, "offset").value_or(-1);
    }
    // All three inputs are required, since a missing one still has offset -1.
    for (std::int32_t offset : inputs.Offset)
        if (offset < 0 || offset > 2)
            return false;
    if (n < 0)
        return false;

    // Three corners of three indices each. The text must hold exactly this many tokens before
    // anything is allocated, so a huge count with little text behind it costs no memory. For n = 0
    // an empty <p> matches, but having no <p> at all still fails.
    const std::size_t wanted = std::size_t(n) * 9;
    bool matched = false;
    std::string storage;
    for (pugi::xml_node p : triangles.children("p")) {
        const std::string_view text = TextOf(p, storage);
        if (CountTokens(text) != wanted)
            continue;
        TTrOfs raw(static_cast<std::size_t>(n));
        std::size_t t = 0;
        ForEachToken(text, [&](std::string_view token) {
            // Token 13 goes to triangle 1, place 4, the second index of its corner 1. A token that
            // is not an integer becomes index 0, and so refers to the first point.
            raw[t / 9][t % 9] = ReadInt(token).value_or(0);
            ++t;
        });
        // Rearranges each corner from the file's order into TSemantic order. With offsets VERTEX
        // 2, NORMAL 0 and TEXCOORD 1, the corner 7 8 9 becomes 9 7 8. Reading from a copy is
        // needed because the writes would overwrite indices still to be read.
        for (auto& record : raw) {
            const auto corner = record;
            for (int k = 0; k < 3; ++k)
                for (int s = 0; s < 3; ++s)
                    record[std::size_t(3 * k + s)] = corner[std::size_t(3 * k + inputs.Offset[s])];
        }
        // As with <float_array>, a later <p> of the right length replaces an earlier one.
        records = std::move(raw);
        matched = true;
    }
    return matched;
}

// Serves one document: the two counters start at 0 and are not reset. The object, the problem list
// and the limits are held by reference and must outlive the reader.
class TReader {
public:
    TReader(TOBJStates& object, std::vector<std::string>& problems, const TColladaLimits& limits)
        : object_(object), problems_(problems), limits_(limits)
    {}

    // Records a failure without ending the reading, unlike throwing TReadError.
    void Problem(std::string_view line) { problems_.emplace_back(line); }

    // The nodes and string views used by both passes point into the local document, so whatever
    // the object keeps, such as part names, must be copied before this returns.
    void Read(std::string_view text)
    {
        pugi::xml_document document;
        // An empty view may have a null data pointer, so an empty literal stands in for it.
        const pugi::xml_parse_result parsed =
            document.load_buffer(text.empty() ? "" : text.data(), text.size(), kParseOptions);
        if (!parsed)
            throw TReadError{std::string(parsed.description()) + " at offset " + std::to_string(parsed.offset)};
        const pugi::xml_node root = document.document_element();
        // pugixml accepts several top-level elements although XML allows one, so the siblings of
        // the root are checked here.
        for (pugi::xml_node other = root.next_sibling(); other; other = other.next_sibling())
            if (other.type() == pugi::node_element)
                throw TReadError{"more than one root element"};
        if (std::strcmp(root.name(), "COLLADA") != 0)
            throw TReadError{"COLLADA is not xml."};

        const std::vector<pugi::xml_node> meshes = FirstPass(root, IndexGeometries(root));
        if (partsCounted_ == 0) {
            Problem(kNoTriangles);
            return;
        }
        // Sized once, after the limit on parts has been checked and before the second pass, which
        // hands out references to single parts that a later resize would invalidate.
        object_.Parts.resize(std::size_t(partsCounted_));
        object_.Count = std::int32_t(partsCounted_);
        SecondPass(meshes);
    }

private:
    // The mesh of "the first geometry with this id that has exactly one child, a <mesh>", by id.
    static TIdIndex IndexGeometries(pugi::xml_node root)
    {
        // A geometry that does not qualify is not entered at all, so it cannot hide a later one
        // with the same id that does.
        TIdIndex meshes;
        for (pugi::xml_node library : root.children("library_geometries"))
            for (pugi::xml_node geometry : library.children("geometry"))
                if (const pugi::xml_node only = OnlyChild(geometry); IsNamed(only, "mesh"))
                    meshes.emplace(geometry.attribute("id").value(), only);
        return meshes;
    }

    // The meshes of the instanced geometries that qualify, in order, one entry per instance.
    std::vector<pugi::xml_node> FirstPass(pugi::xml_node root, const TIdIndex& geometries)
    {
        std::vector<pugi::xml_node> meshes;
        // Remembers the count for each mesh, so that many instances of one large mesh do not each
        // walk its children again.
        std::unordered_map<pugi::xml_node_struct*, std::int64_t> trianglesOf;
        for (pugi::xml_node library : root.children("library_visual_scenes"))
            for (pugi::xml_node scene : library.children("visual_scene"))
                for (pugi::xml_node node : scene.children("node"))
                    for (pugi::xml_node instance : node.children("instance_geometry")) {
                        const std::string_view reference = instance.attribute("url").value();
                        const pugi::xml_node mesh = FindByReference(geometries, reference);
                        // An unknown reference and a mesh with fewer than four counted children
                        // get the same line, for example "#cube is not found..". The instance is
                        // left out and the search goes on, but the line makes the read fail in the
                        // end.
                        if (!mesh || CountChildren(mesh, 4) < 4) {
                            std::string line(reference);
                            line += kNotFound;
                            Problem(line);
                            continue;
                        }
                        auto [it, added] = trianglesOf.emplace(mesh.internal_object(), 0);
                        if (added) {
                            const auto triangles = mesh.children("triangles");
                            it->second = std::distance(triangles.begin(), triangles.end());
                        }
                        // Counts per instance, not per mesh: a mesh with 3 <triangles> used by 4
                        // instances adds 12. The limit is tested at each step, before any part is
                        // allocated.
                        partsCounted_ += it->second;
                        if (partsCounted_ > limits_.MaxParts)
                            throw TReadError{"more than " + std::to_string(limits_.MaxParts) +
                                             " triangles elements in the instanced geometries"};
                        meshes.push_back(mesh);
                    }
        return meshes;
    }

    // Called before faces are allocated or copied, so the limit bounds memory and not just the
    // final total. The sum is 64-bit, because adding several 32-bit counts could overflow a
    // smaller one.
    void AddFaces(std::int64_t count)
    {
        facesRead_ += count;
        if (facesRead_ > limits_.MaxFaces)
            throw TReadError{"more than " + std::to_string(limits_.MaxFaces) +
                             " triangles in the instanced geometries"};
    }

    // A mesh met again gives copies of its parts and its lines, as reading it again would.
    void SecondPass(const std::vector<pugi::xml_node>& meshes)
    {
        // Positions rather than pointers: PartCount parts from FirstPart in object_.Parts, and the
        // lines from LinesBegin up to but not including LinesEnd in problems_.
        struct TDone {
            std::size_t FirstPart, PartCount, LinesBegin, LinesEnd;
        };
        std::unordered_map<pugi::xml_node_struct*, TDone> done;
        std::size_t part = 0;
        for (const pugi::xml_node mesh : meshes) {
            if (const auto again = done.find(mesh.internal_object()); again != done.end()) {
                const TDone& first = again->second;
                for (std::size_t k = 0; k < first.PartCount; ++k) {
                    // Copies count against the face limit as well, so repeated instances cannot
                    // multiply one mesh past it.
                    AddFaces(object_.Parts[first.FirstPart + k].Count);
                    object_.Parts[part++] = object_.Parts[first.FirstPart + k];
                }
                // LinesEnd was fixed when the mesh was first read, so the loop ends although the
                // list grows. Indices stay correct when push_back reallocates; iterators would
                // not.
                for (std::size_t k = first.LinesBegin; k < first.LinesEnd; ++k)
                    problems_.push_back(problems_[k]);
                continue;
            }
            TDone first{part, 0, problems_.size(), 0};
            TMeshContext context = IndexMesh(mesh);
            // part advances even when an element only yields a problem line. That keeps it in step
            // with the first pass, which counted the same children, so the index stays within
            // Parts.
            for (pugi::xml_node triangles : mesh.children("triangles"))
                ReadTriangles(context, triangles, object_.Parts[part++]);
            first.PartCount = part - first.FirstPart;
            first.LinesEnd = problems_.size();
            done.emplace(mesh.internal_object(), first);
        }
    }

    // A missing or non-integer count throws and ends the whole reading. Unusable indices or
    // sources add a line each and let the remaining elements be examined.
    void ReadTriangles(TMeshContext& mesh, pugi::xml_node triangles, TOBJState& part)
    {
        const pugi::xml_attribute countAttribute = triangles.attribute("count");
        if (!countAttribute)
            throw TReadError{"a triangles element has no count"};
        const std::optional<std::int32_t> count = ReadInt(Trimmed(countAttribute.value()));
        if (!count) {
            std::string shown(countAttribute.value());
            // The attribute can be of any length, so the message quotes at most 32 bytes of it.
            if (shown.size() > 32)
                shown = shown.substr(0, 32) + "...";
            throw TReadError{"triangles count \"" + shown + "\" is not an integer"};
        }
        const std::int32_t n = *count;

        TInputs inputs;
        TTrOfs records;
        if (!ReadTriangleIndices(triangles, n, inputs, records)) {
            Problem(kNoTriangleInfo);
            return;
        }

        // n cannot be negative here, since ReadTriangleIndices has refused that. The limit check
        // has to come before the allocation in assign.
        AddFaces(n);
        part.Count = n;
        part.Faces.assign(std::size_t(n), TObjFace{});
        const std::string_view material = triangles.attribute("material").value();
        part.Name = material.empty() ? std::string(kUnnamedPart) + std::to_string(n) : std::string(material);

        const std::vector<double>* positions = nullptr;
        // Positions take two steps: the VERTEX input names a <vertices> element, and the POSITION
        // input in that names the source. The first POSITION input decides, even if its source
        // turns out to be unusable.
        if (const pugi::xml_node vertices = FindByReference(mesh.Vertices, inputs.Source[kVertex]))
            for (pugi::xml_node input : vertices.children("input"))
                if (std::strcmp(input.attribute("semantic").value(), "POSITION") == 0) {
                    positions = ReadSource(mesh, input.attribute("source").value(), 3);
                    break;
                }
        if (positions) {
            for (std::size_t j = 0; j < records.size(); ++j)
                for (int k = 0; k < 3; ++k)
                    part.Faces[j].Pos[k] = PointAt<3>(*positions, records[j][std::size_t(3 * k + kVertex)]);
        } else {
            Problem(kNoVertexSource);
        }

        if (const std::vector<double>* normals = ReadSource(mesh, inputs.Source[kNormal], 3)) {
            for (std::size_t j = 0; j < records.size(); ++j)
                for (int k = 0; k < 3; ++k) {
                    TDbl3D& normal = part.Faces[j].Normal[k];
                    normal = PointAt<3>(*normals, records[j][std::size_t(3 * k + kNormal)]);
                    // Normals are stored reversed: (0, 0, 1) in the file becomes (0, 0, -1) in z.
                    for (double& value : normal)
                        value = -value;
                }
        } else {
            Problem(kNoNormalSource);
        }

        // Read as pairs and stored as written, without turning the second coordinate over.
        if (const std::vector<double>* maps = ReadSource(mesh, inputs.Source[kTexcoord], 2)) {
            for (std::size_t j = 0; j < records.size(); ++j)
                for (int k = 0; k < 3; ++k)
                    part.Faces[j].Map[k] = PointAt<2>(*maps, records[j][std::size_t(3 * k + kTexcoord)]);
        } else {
            Problem(kNoTexcoordSource);
        }
    }

    TOBJStates& object_;
    // The caller's result.Problems. SecondPass also reads lines back from it to repeat them for a
    // mesh met again.
    std::vector<std::string>& problems_;
    const TColladaLimits& limits_;
    // Parts over all instances; it becomes the size of Parts and the object's Count.
    std::int64_t partsCounted_ = 0;
    // Faces over all instances, copies included.
    std::int64_t facesRead_ = 0;
};

} // namespace

// Whatever the object held is discarded at the start, also when the read then fails. Success means
// that no problem line was recorded, so even one missing source among many parts rejects the
// document.
TReadResult ReadColladaText(TOBJStates& object, std::string_view text, const TColladaLimits& limits)
{
    ClearObject(object);
    TReadResult result;
    result.Heading = kHeading;
    TReader reader(object, result.Problems, limits);
    try {
        reader.Read(text);
    } catch (const TReadError& error) {
        // Also after the second pass has begun: a half-read object would pass for the file.
        reader.Problem("XML Read Error: " + error.Message);
    } catch (const std::bad_alloc&) {
        // Reached for memory running out in either pass; the partly filled object is cleared below
        // like after any other problem.
        reader.Problem("XML Read Error: not enough memory to read the document");
    }
    if (result.Problems.empty())
        return result;
    ClearObject(object);
    result.Ok = false;
    result.Message = result.ProblemList();
    return result;
}

// Adds reading the bytes and the file name to ReadColladaText, with that function's default
// limits.
TReadResult LoadColladaFile(TOBJStates& object, const std::string& fileName)
{
    TReadResult result;
    std::vector<std::uint8_t> bytes;
    try {
        bytes = ReadFileBytes(fileName);
        // The view refers to bytes, which is declared outside the try block and stays alive for
        // the whole call.
        result = ReadColladaText(object, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } catch (const TFileError& error) {
        result.Problems = {std::string("XML Read Error: ") + error.what()};
    } catch (const std::bad_alloc&) {
        result.Problems = {"XML Read Error: not enough memory to read the document"};
    }
    if (result.Problems.empty())
        return result;
    // Needed when the file could not be read: ReadColladaText has then not run, so the object
    // still holds its old content and the result has no heading. After a failed parse this repeats
    // what was done there, and the message is built anew to begin with the file name.
    ClearObject(object);
    result.Ok = false;
    result.Heading = kHeading;
    result.Message = fileName + ": " + result.ProblemList();
    return result;
}
