/*
 * Builds small COLLADA documents from string pieces, feeds them to ReadColladaText and compares
 * the resulting object or the exact problem lines. The builders nest: Triangles goes into Mesh,
 * Mesh into Geometry, and Document sets geometries beside the nodes that instance them;
 * WithTriangles and WithPositions do this for the common single-geometry case. Read turns a
 * TReadResult into a TRead, which ExpectConsistent checks for one of the two shapes a read may end
 * in. The file tests go through LoadColladaFile instead, and the corpus tests compare real files
 * with parts worked out from a manifest.
 */
#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <locale>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "object/collada_reader.h"
#include "object/object_loader.h"
#include "allocation_tracker.h"
#include "json_reader.h"
#include "test_support.h"

namespace {

// ---- Documents -------------------------------------------------------------------------------

// Four positions, two normals, three texture coordinates, and the vertices that name the positions.
const std::string kSources =
    R"(<source id="pos"><float_array id="pos-array" count="12">0 0 0  1 0 0  0 1 0  0 0 1</float_array>)"
    R"(<technique_common><accessor source="#pos-array" count="4" stride="3"/></technique_common></source>)"
    R"(<source id="nrm"><float_array count="6">0 0 1  1 0 0</float_array></source>)"
    R"(<source id="uv"><float_array count="6">0.25 0.75  1 0  0 1</float_array></source>)"
    R"(<vertices id="v"><input semantic="POSITION" source="#pos"/></vertices>)";

// The offsets 0, 1 and 2 make a corner three indices long, so one triangle needs nine entries in
// its index list. Many cases below break exactly this product.
const std::string kInputs = R"(<input semantic="VERTEX" source="#v" offset="0"/>)"
                            R"(<input semantic="NORMAL" source="#nrm" offset="1"/>)"
                            R"(<input semantic="TEXCOORD" source="#uv" offset="2" set="0"/>)";

// Corner k: position k, normal 0/1/0, texture coordinate k.
const std::string kIndexList = "<p>0 0 0  1 1 1  2 0 2</p>";

// Passing attributes replaces the whole default string, material included, while the index list
// keeps its nine entries. A call that raises the count must therefore bring a longer list, or the
// element is refused: count="2" calls for 18 indices.
std::string Triangles(const std::string& attributes = R"(count="1" material="Wood")",
                      const std::string& inputs = kInputs, const std::string& indexList = kIndexList)
{
    return "<triangles " + attributes + ">" + inputs + indexList + "</triangles>";
}

// The id and the content are pasted in without escaping, so callers can put stray text, comments
// or a second element beside the mesh. That is how the rejected geometries are made.
std::string Geometry(const std::string& id, const std::string& content)
{
    return "<geometry id=\"" + id + "\">" + content + "</geometry>";
}

std::string Mesh(const std::string& body) { return "<mesh>" + body + "</mesh>"; }

// The caller supplies the "#" of the url, which lets a case leave it out. Every node built here
// carries the same id "n", so a document with several of them repeats it.
std::string Node(const std::string& url) { return R"(<node id="n"><instance_geometry url=")" + url + R"("/></node>)"; }

// The tag spellings matter beyond the XML: one test inserts a second library by searching the
// finished text for "<library_visual_scenes>". The nodes argument lands directly under the visual
// scene, which makes its outermost nodes the top-level ones.
std::string Document(const std::string& geometries, const std::string& nodes)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n"
           "  <library_geometries>\n    " +
           geometries +
           "\n  </library_geometries>\n"
           "  <library_visual_scenes>\n    <visual_scene id=\"scene\">" +
           nodes + "</visual_scene>\n  </library_visual_scenes>\n</COLLADA>\n";
}

// One geometry "g" with the standard sources and the given primitives, instanced once.
std::string WithTriangles(const std::string& triangles)
{
    return Document(Geometry("g", Mesh(kSources + triangles)), Node("#g"));
}

// The same, with another position source in place of the standard one.
std::string WithPositions(const std::string& positions, const std::string& triangles = Triangles())
{
    // Cuts the standard sources at the normal source, which drops the position source in front of
    // it and keeps normals, texture coordinates and vertices. The replacement must keep the id
    // "pos", because the vertices still refer to "#pos".
    return Document(Geometry("g", Mesh(positions + kSources.substr(kSources.find("<source id=\"nrm\"")) + triangles)),
                    Node("#g"));
}

// Changes the first occurrence only. The text must contain the searched piece: otherwise find
// returns npos and replace throws std::out_of_range, so a fixture that has drifted apart fails
// loudly.
std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    text.replace(text.find(from), from.size(), to);
    return text;
}

// Reserving the full size first keeps the long documents, with up to 200000 repeats, from being
// copied again and again as they grow.
std::string Repeat(const std::string& text, std::size_t times)
{
    std::string out;
    out.reserve(text.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        out += text;
    return out;
}

// The problems listed, each after a CR LF, as the message shows them after its heading.
std::string Lines(const TReadResult& result)
{
    // Each problem brings its own leading CR LF, so no problems give an empty string and two give
    // "\r\nfirst\r\nsecond". The expected texts in the tests are written in this form.
    std::string lines;
    for (const std::string& problem : result.Problems)
        lines += "\r\n" + problem;
    return lines;
}

// Holds everything a test may want to compare after one read, so the result object itself need not
// be kept.
struct TRead {
    bool Ok = false;
    TOBJStates Object;
    std::string Error; // Lines()
    std::string Message;
};

// The object starts out empty for each call, so these tests cannot see leftovers from an earlier
// read; the file test covers that by reusing one object. Limits that are not passed take the
// defaults of TColladaLimits.
TRead Read(std::string_view text, const TColladaLimits& limits = {})
{
    TRead read;
    const TReadResult result = ReadColladaText(read.Object, text, limits);
    read.Ok = bool(result);
    read.Error = Lines(result);
    read.Message = result.Message;
    return read;
}

// Every read ends in one of two shapes: a complete object without lines, or nothing and lines,
// which the message lists under the window's heading.
void ExpectConsistent(const TRead& read)
{
    // These are EXPECT checks, so a broken read reports each mismatch at once. The message is
    // compared without a file name in front, which fits reads from text but not results of
    // LoadColladaFile, whose messages begin with the path.
    if (read.Ok) {
        EXPECT_EQ(read.Error, "");
        EXPECT_EQ(read.Message, "");
        // Count is stored beside the vectors, for the object and again for each part, so both
        // levels have to agree with the size of what they count.
        EXPECT_EQ(std::size_t(read.Object.Count), read.Object.Parts.size());
        for (const TOBJState& part : read.Object.Parts)
            EXPECT_EQ(std::size_t(part.Count), part.Faces.size()) << part.Name;
    } else {
        // A failure without a single line would leave the user with a bare heading. The object
        // must also be emptied, even where some of its parts had been good.
        EXPECT_NE(read.Error, "");
        EXPECT_EQ(read.Message, "Collada Read Error: " + read.Error);
        EXPECT_EQ(read.Object.Count, 0);
        EXPECT_TRUE(read.Object.Parts.empty());
    }
}

// What a corner receives when its index lies outside the source. The zero point is also a real
// position in the standard sources, so tests that must tell the two apart use other coordinates.
const TDbl3D kZero3{0, 0, 0};
const TDbl2D kZero2{0, 0};

// ---- The basic read --------------------------------------------------------------------------

TEST(ColladaReader, ReadsPositionsNegatedNormalsAndUnflippedTextureCoordinates)
{
    const TRead read = Read(WithTriangles(Triangles()));
    ExpectConsistent(read);
    // This has to be an ASSERT: after a failed read Parts is empty, and the lines below index it.
    ASSERT_TRUE(read.Ok) << read.Error;
    ASSERT_EQ(read.Object.Count, 1);
    const TOBJState& part = read.Object.Parts[0];
    EXPECT_EQ(part.Name, "Wood");
    ASSERT_EQ(part.Count, 1);
    const TObjFace& face = part.Faces[0];
    EXPECT_EQ(face.Pos[0], (TDbl3D{0, 0, 0}));
    EXPECT_EQ(face.Pos[1], (TDbl3D{1, 0, 0}));
    EXPECT_EQ(face.Pos[2], (TDbl3D{0, 1, 0}));
    // (0, 0, 1) in the file points out of the object; the object's normals point in.
    EXPECT_EQ(face.Normal[0], (TDbl3D{0, 0, -1}));
    EXPECT_EQ(face.Normal[1], (TDbl3D{-1, 0, 0}));
    EXPECT_EQ(face.Normal[2], (TDbl3D{0, 0, -1}));
    // Unlike OBJ, COLLADA texture coordinates are taken as written.
    EXPECT_EQ(face.Map[0], (TDbl2D{0.25, 0.75}));
    EXPECT_EQ(face.Map[1], (TDbl2D{1, 0}));
    EXPECT_EQ(face.Map[2], (TDbl2D{0, 1}));
    // The reader leaves the face normal at zero even though all three corner normals are known.
    EXPECT_EQ(face.FaceNormal, kZero3);
}

TEST(ColladaReader, HonoursEveryAssignmentOfOffsets)
{
    // offsets[s] is the offset of VERTEX, NORMAL, TEXCOORD.
    const int permutations[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    // The inputs are always written in the order VERTEX, NORMAL, TEXCOORD and only their offsets
    // move. A reader that went by the order of the elements instead of the offset attribute would
    // pass the first permutation alone.
    const char* semantics[3] = {"VERTEX", "NORMAL", "TEXCOORD"};
    const char* sources[3] = {"#v", "#nrm", "#uv"};
    // Per corner the position, normal and texture-coordinate index.
    const int corners[3][3] = {{3, 1, 2}, {0, 0, 1}, {2, 1, 0}};
    for (const auto& offsets : permutations) {
        std::string inputs;
        for (int s = 0; s < 3; ++s)
            inputs += std::string("<input semantic=\"") + semantics[s] + "\" source=\"" + sources[s] + "\" offset=\"" +
                      std::to_string(offsets[s]) + "\"/>";
        std::string indices;
        for (const auto& corner : corners) {
            // Puts each index in the slot its semantic was given. With offsets {1, 2, 0} the
            // corner {3, 1, 2} has position 3 in slot 1, normal 1 in slot 2 and texture coordinate
            // 2 in slot 0, so the file reads "2 3 1".
            int slot[3];
            for (int s = 0; s < 3; ++s)
                slot[offsets[s]] = corner[s];
            for (int value : slot)
                indices += std::to_string(value) + " ";
        }
        SCOPED_TRACE(inputs);
        const TRead read = Read(WithTriangles(Triangles(R"(count="1")", inputs, "<p>" + indices + "</p>")));
        ASSERT_TRUE(read.Ok) << read.Error;
        const TObjFace& face = read.Object.Parts[0].Faces[0];
        // The expected values are the same for all six permutations, since only the layout of the
        // list changes. Position 3 is (0, 0, 1), and normal 1 is (1, 0, 0) in the file and arrives
        // negated.
        EXPECT_EQ(face.Pos[0], (TDbl3D{0, 0, 1}));
        EXPECT_EQ(face.Pos[1], (TDbl3D{0, 0, 0}));
        EXPECT_EQ(face.Pos[2], (TDbl3D{0, 1, 0}));
        EXPECT_EQ(face.Normal[0], (TDbl3D{-1, 0, 0}));
        EXPECT_EQ(face.Normal[1], (TDbl3D{0, 0, -1}));
        EXPECT_EQ(face.Normal[2], (TDbl3D{-1, 0, 0}));
        EXPECT_EQ(face.Map[0], (TDbl2D{0, 1}));
        EXPECT_EQ(face.Map[1], (TDbl2D{1, 0}));
        EXPECT_EQ(face.Map[2], (TDbl2D{0.25, 0.75}));
    }
}

TEST(ColladaReader, NamesPartsAfterTheMaterialOrTheCount)
{
    // Name is compared letter for letter, so the generated form "Traiangles " plus the count is
    // fixed here, spelling included. An empty material counts as none, and white space around the
    // count is accepted.
    struct Case {
        std::string attributes;
        int count;
        std::string name;
    };
    const Case cases[] = {
        {R"(count="1" material="Red-material")", 1, "Red-material"},
        {R"(count="12")", 12, "Traiangles 12"},
        {R"(material="" count="2")", 2, "Traiangles 2"},
        {R"(count=" 3 " material="a b")", 3, "a b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        // Repeats the nine indices of one triangle, so that the list always fits the count: 12
        // triangles give 108 entries. Without that the element would be refused before its name
        // could be checked.
        const std::string indexList = "<p>" + Repeat("0 0 0 1 1 1 2 0 2 ", std::size_t(c.count)) + "</p>";
        const TRead read = Read(WithTriangles(Triangles(c.attributes, kInputs, indexList)));
        ASSERT_TRUE(read.Ok) << read.Error;
        EXPECT_EQ(read.Object.Parts[0].Name, c.name);
        EXPECT_EQ(read.Object.Parts[0].Count, c.count);
    }
}

TEST(ColladaReader, MakesOnePartPerTrianglesElementOfEveryInstanceInOrder)
{
    // Two triangles with 18 indices. The last corner is "3 0 1", which is what the final check of
    // this test looks at: position 3, the point (0, 0, 1).
    const std::string second =
        Triangles(R"(count="2" material="B")", kInputs, "<p>1 1 1 2 0 2 3 1 0  0 0 0 1 1 1 3 0 1</p>");
    // The polylist between the two triangles elements must be passed over without a part and
    // without a problem line, and must not stop the search for the second element.
    const std::string geometries = Geometry("g", Mesh(kSources + Triangles() + "<polylist count=\"1\"/>" + second)) +
                                   Geometry("h", Mesh(kSources + Triangles(R"(count="1" material="C")")));
    // Transforms are ignored, so the two instances of g are the same faces; a nested node is not searched.
    const std::string nodes = Node("#g") + Node("#h") +
                              R"(<node><matrix>2 0 0 5 0 2 0 0 0 0 2 0 0 0 0 1</matrix><instance_geometry url="#g"/>)"
                              R"(<node><instance_geometry url="#h"/></node></node>)";
    const TRead read = Read(Document(geometries, nodes));
    ExpectConsistent(read);
    ASSERT_TRUE(read.Ok) << read.Error;
    std::vector<std::string> names;
    for (const TOBJState& part : read.Object.Parts)
        names.push_back(part.Name + ":" + std::to_string(part.Count));
    // The top-level nodes instance g, h and g again. The geometry h in the nested node would add a
    // second "C:1" at the end if it were followed.
    EXPECT_EQ(names, (std::vector<std::string>{"Wood:1", "B:2", "C:1", "Wood:1", "B:2"}));
    for (int k = 0; k < 2; ++k) {
        const TOBJState& first = read.Object.Parts[std::size_t(k)];
        const TOBJState& again = read.Object.Parts[std::size_t(k + 3)];
        // Parts 0 and 1 are set against parts 3 and 4. Equal sizes are required first, because the
        // memcmp below reads as many bytes from the second vector as the first one holds.
        // Comparing bytes is stricter than comparing numbers: it would also notice a zero that
        // changed its sign. A matrix that was applied would show as doubled and shifted positions.
        ASSERT_EQ(first.Faces.size(), again.Faces.size());
        EXPECT_EQ(std::memcmp(first.Faces.data(), again.Faces.data(), first.Faces.size() * sizeof(TObjFace)), 0);
    }
    EXPECT_EQ(read.Object.Parts[1].Faces[1].Pos[2], (TDbl3D{0, 0, 1}));
}

// ---- Problems and their lines ----------------------------------------------------------------

TEST(ColladaReader, ReportsEachProblemWithItsLine)
{
    // The usable geometry for cases whose fault lies in the node or in something beside the mesh,
    // so that nothing else in the document can be the cause of the line.
    const std::string good = Geometry("g", Mesh(kSources + Triangles()));
    // Two lines, because a geometry that cannot be used also leaves the read without any triangles
    // element. Where another instance does yield triangles, the second line stays away, as the
    // case with "#h" shows.
    const std::string notFound = "\r\n#g is not found..\r\ntriangle element is not found..";
    // Stands alone: the element was found, so the line about a missing triangle element does not
    // follow it.
    const std::string noInfo = "\r\nTriangle Infomation is not found..";
    // One source for all needs would leave the mesh with three children: source, vertices and
    // triangles. A mesh that small is treated as not found, even though each piece is well formed.
    const std::string positionsAs =
        R"(<source id="pos"><float_array count="12">0 0 0 1 0 0 0 1 0 0 0 1</float_array></source>)";
    // The third argument is the whole offset attribute, not its value, so an empty string leaves
    // the attribute out altogether.
    auto input = [](const char* semantic, const char* source, const char* offset) {
        return std::string("<input semantic=\"") + semantic + "\" source=\"" + source + "\" " + offset + "/>";
    };

    // Error is the complete text of Lines(), so an extra line fails a case as surely as a missing
    // one.
    struct Case {
        const char* what;
        std::string document;
        std::string error;
    };
    // The XML offsets count bytes from the start of the text. In the mismatched document the
    // opening tags take 9 and 20 bytes, so "</COLLADA>" starts at 29 and its name at 31. An index
    // list must hold exactly 9 x count entries, and a float array exactly as many numbers as its
    // count, which must be above zero and divide into whole points: 8 matching numbers still fail
    // as positions. A bad triangles count ends the read, while a bad offset or source gives an
    // ordinary line.
    const Case cases[] = {
        // The document itself.
        {"root not COLLADA", "<collada version=\"1.4.1\"/>", "\r\nXML Read Error: COLLADA is not xml."},
        {"prefixed root", R"(<c:COLLADA xmlns:c="http://www.collada.org/2005/11/COLLADASchema"/>)",
         "\r\nXML Read Error: COLLADA is not xml."},
        {"not well-formed", "<COLLADA><library_geometries></COLLADA>",
         "\r\nXML Read Error: Start-end tags mismatch at offset 31"},
        {"cut short", "<COLLADA", "\r\nXML Read Error: Error parsing start element tag at offset 7"},
        {"empty", "", "\r\nXML Read Error: No document element found at offset 0"},
        {"blank", " \r\n ", "\r\nXML Read Error: No document element found at offset 4"},
        {"two roots", "<COLLADA/><COLLADA/>", "\r\nXML Read Error: more than one root element"},
        // Finding the geometry.
        {"no such geometry", Document(good, Node("#nothing")),
         "\r\n#nothing is not found..\r\ntriangle element is not found.."},
        {"url without #", Document(good, Node("g")), "\r\ng is not found..\r\ntriangle element is not found.."},
        {"empty url", Document(good, R"(<node><instance_geometry/></node>)"),
         "\r\n is not found..\r\ntriangle element is not found.."},
        {"extra element beside the mesh",
         Document(Geometry("g", Mesh(kSources + Triangles()) + "<extra/>"), Node("#g")), notFound},
        {"comment beside the mesh",
         Document(Geometry("g", "<!-- made by hand -->" + Mesh(kSources + Triangles())), Node("#g")), notFound},
        {"text beside the mesh", Document(Geometry("g", Mesh(kSources + Triangles()) + " x "), Node("#g")), notFound},
        {"convex_mesh, not mesh",
         Document(Geometry("g", "<convex_mesh>" + kSources + Triangles() + "</convex_mesh>"), Node("#g")), notFound},
        {"prefixed mesh",
         Document(Geometry("g", "<c:mesh xmlns:c=\"x\">" + kSources + Triangles() + "</c:mesh>"), Node("#g")),
         notFound},
        {"mesh of three children",
         Document(Geometry("g", Mesh(positionsAs +
                                     R"(<vertices id="v"><input semantic="POSITION" source="#pos"/></vertices>)" +
                                     Triangles())),
                  Node("#g")),
         notFound},
        {"geometry found, another missing", Document(good, Node("#g") + Node("#h")), "\r\n#h is not found.."},
        // No triangles at all.
        {"polylist only",
         Document(Geometry("g", Mesh(kSources + R"(<polylist count="1">)" + kInputs + "<vcount>3</vcount>" +
                                     kIndexList + "</polylist>")),
                  Node("#g")),
         "\r\ntriangle element is not found.."},
        {"no instance", Document(good, R"(<node id="camera"/>)"), "\r\ntriangle element is not found.."},
        {"instance in a nested node only", Document(good, "<node><node>" + Node("#g") + "</node></node>"),
         "\r\ntriangle element is not found.."},
        {"prefixed triangles",
         Document(Geometry("g", Mesh(kSources + "<c:triangles xmlns:c=\"x\" count=\"1\">" + kInputs + kIndexList +
                                     "</c:triangles>")),
                  Node("#g")),
         "\r\ntriangle element is not found.."},
        // The inputs and the index list.
        {"no NORMAL input",
         WithTriangles(Triangles(R"(count="1")",
                                 input("VERTEX", "#v", R"(offset="0")") + input("TEXCOORD", "#uv", R"(offset="1")"),
                                 "<p>0 0 1 1 2 2</p>")),
         noInfo},
        {"no TEXCOORD input",
         WithTriangles(Triangles(R"(count="1")",
                                 input("VERTEX", "#v", R"(offset="0")") + input("NORMAL", "#nrm", R"(offset="1")"),
                                 "<p>0 0 1 1 2 0</p>")),
         noInfo},
        {"offset missing",
         WithTriangles(Triangles(R"(count="1")", input("VERTEX", "#v", R"(offset="0")") + input("NORMAL", "#nrm", "") +
                                                     input("TEXCOORD", "#uv", R"(offset="2")"))),
         noInfo},
        {"offset not an integer",
         WithTriangles(Triangles(R"(count="1")", input("VERTEX", "#v", R"(offset="0")") +
                                                     input("NORMAL", "#nrm", R"(offset="1.0")") +
                                                     input("TEXCOORD", "#uv", R"(offset="2")"))),
         noInfo},
        {"offset past the corner",
         WithTriangles(Triangles(R"(count="1")", input("VERTEX", "#v", R"(offset="0")") +
                                                     input("NORMAL", "#nrm", R"(offset="1")") +
                                                     input("TEXCOORD", "#uv", R"(offset="3")"))),
         noInfo},
        {"negative offset",
         WithTriangles(Triangles(R"(count="1")", input("VERTEX", "#v", R"(offset="-2")") +
                                                     input("NORMAL", "#nrm", R"(offset="1")") +
                                                     input("TEXCOORD", "#uv", R"(offset="2")"))),
         noInfo},
        {"shared offset, two indices per corner",
         WithTriangles(Triangles(R"(count="1")",
                                 input("VERTEX", "#v", R"(offset="0")") + input("NORMAL", "#nrm", R"(offset="0")") +
                                     input("TEXCOORD", "#uv", R"(offset="1")"),
                                 "<p>0 0 1 1 2 2</p>")),
         noInfo},
        {"four indices per corner",
         WithTriangles(Triangles(R"(count="1")", kInputs + input("COLOR", "#nrm", R"(offset="3")"),
                                 "<p>0 0 0 0  1 1 1 1  2 0 2 0</p>")),
         noInfo},
        {"index list one short", WithTriangles(Triangles(R"(count="1")", kInputs, "<p>0 0 0 1 1 1 2 0</p>")), noInfo},
        {"index list one long", WithTriangles(Triangles(R"(count="1")", kInputs, "<p>0 0 0 1 1 1 2 0 2 0</p>")),
         noInfo},
        {"no index list", WithTriangles(Triangles(R"(count="1")", kInputs, "")), noInfo},
        {"count below the list", WithTriangles(Triangles(R"(count="2")")), noInfo},
        {"negative count", WithTriangles(Triangles(R"(count="-1")", kInputs, "<p/>")), noInfo},
        // The sources.
        {"no vertices",
         WithTriangles(Triangles(R"(count="1")", input("VERTEX", "#nope", R"(offset="0")") +
                                                     input("NORMAL", "#nrm", R"(offset="1")") +
                                                     input("TEXCOORD", "#uv", R"(offset="2")"))),
         "\r\nVERTEX source is not found.."},
        {"VERTEX names the source, not the vertices",
         WithTriangles(Triangles(R"(count="1")", input("VERTEX", "#pos", R"(offset="0")") +
                                                     input("NORMAL", "#nrm", R"(offset="1")") +
                                                     input("TEXCOORD", "#uv", R"(offset="2")"))),
         "\r\nVERTEX source is not found.."},
        {"vertices without POSITION",
         Document(Geometry("g", Mesh(kSources.substr(0, kSources.find("<vertices")) +
                                     R"(<vertices id="v"><input semantic="NORMAL" source="#pos"/></vertices>)" +
                                     Triangles())),
                  Node("#g")),
         "\r\nVERTEX source is not found.."},
        {"position count above the text",
         WithPositions(R"(<source id="pos"><float_array count="12">0 0 0 1 0 0 0 1 0 0 0</float_array></source>)"),
         "\r\nVERTEX source is not found.."},
        {"position count not three by three",
         WithPositions(R"(<source id="pos"><float_array count="8">0 0 0 1 0 0 0 1</float_array></source>)"),
         "\r\nVERTEX source is not found.."},
        {"position count 0", WithPositions(R"(<source id="pos"><float_array count="0"></float_array></source>)"),
         "\r\nVERTEX source is not found.."},
        {"position count missing",
         WithPositions(R"(<source id="pos"><float_array>0 0 0 1 0 0 0 1 0</float_array></source>)"),
         "\r\nVERTEX source is not found.."},
        {"position count not an integer",
         WithPositions(R"(<source id="pos"><float_array count="9.0">0 0 0 1 0 0 0 1 0</float_array></source>)"),
         "\r\nVERTEX source is not found.."},
        {"positions in an int_array",
         WithPositions(R"(<source id="pos"><int_array count="9">0 0 0 1 0 0 0 1 0</int_array></source>)"),
         "\r\nVERTEX source is not found.."},
        {"no normal source",
         WithTriangles(Triangles(R"(count="1")", input("VERTEX", "#v", R"(offset="0")") +
                                                     input("NORMAL", "#normals", R"(offset="1")") +
                                                     input("TEXCOORD", "#uv", R"(offset="2")"))),
         "\r\nNORMAL source is not found.."},
        {"texture coordinates not two by two",
         Replaced(WithTriangles(Triangles()), R"(<float_array count="6">0.25 0.75  1 0  0 1)",
                  R"(<float_array count="5">0.25 0.75  1 0  0)"),
         "\r\nTEXCOORD source is not found.."},
        {"no source at all",
         WithTriangles(Triangles(R"(count="1")", input("VERTEX", "#a", R"(offset="0")") +
                                                     input("NORMAL", "#b", R"(offset="1")") +
                                                     input("TEXCOORD", "#c", R"(offset="2")"))),
         "\r\nVERTEX source is not found..\r\nNORMAL source is not found..\r\nTEXCOORD source is not found.."},
        // Errors that end the reading.
        {"count missing", WithTriangles(Triangles(R"(material="Wood")")),
         "\r\nXML Read Error: a triangles element has no count"},
        {"count not an integer", WithTriangles(Triangles(R"(count="1a")")),
         "\r\nXML Read Error: triangles count \"1a\" is not an integer"},
        {"count beyond 32 bits", WithTriangles(Triangles(R"(count="4294967297")")),
         "\r\nXML Read Error: triangles count \"4294967297\" is not an integer"},
        {"count empty", WithTriangles(Triangles(R"(count="")")),
         "\r\nXML Read Error: triangles count \"\" is not an integer"},
        {"long count shortened", WithTriangles(Triangles("count=\"" + std::string(40, '9') + "\"")),
         "\r\nXML Read Error: triangles count \"" + std::string(32, '9') + "...\" is not an integer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TRead read = Read(c.document);
        ExpectConsistent(read);
        EXPECT_FALSE(read.Ok);
        EXPECT_EQ(read.Error, c.error);
    }
}

TEST(ColladaReader, ListsProblemsInTheOrderMet)
{
    // The first element has one index where nine are needed, which gives the information line. The
    // second is complete except that "#x" and "#y" do not exist, which gives a NORMAL and a
    // TEXCOORD line but none for VERTEX.
    const std::string bad =
        Geometry("bad", Mesh(kSources + Triangles(R"(count="1")", kInputs, "<p>0</p>") +
                             Triangles(R"(count="1")", R"(<input semantic="VERTEX" source="#v" offset="0"/>)"
                                                       R"(<input semantic="NORMAL" source="#x" offset="1"/>)"
                                                       R"(<input semantic="TEXCOORD" source="#y" offset="2"/>)")));
    // This geometry reads without trouble between the two bad ones, yet the read as a whole fails
    // and its part is not kept.
    const std::string good = Geometry("g", Mesh(kSources + Triangles()));
    // A mesh read again gives its lines again, after the lines of what came between.
    const TRead read =
        Read(Document(bad + good, Node("#gone") + Node("#bad") + Node("#g") + Node("#bad") + Node("#lost")));
    ExpectConsistent(read);
    // All urls that lead nowhere are listed first, "#lost" included although its node comes last.
    // The problems inside the meshes follow in instance order, three lines for each visit to
    // "#bad".
    EXPECT_EQ(
        read.Error,
        "\r\n#gone is not found..\r\n#lost is not found.."
        "\r\nTriangle Infomation is not found..\r\nNORMAL source is not found..\r\nTEXCOORD source is not found.."
        "\r\nTriangle Infomation is not found..\r\nNORMAL source is not found..\r\nTEXCOORD source is not found..");
}

// Once the parts are being filled, an error still fails the read: a half-filled object would
// pass for the file.
TEST(ColladaReader, AnErrorWhileFillingThePartsFailsTheRead)
{
    // The first element is sound and the second has no count, so the fault is met when there is
    // already a good part to lose.
    const std::string geometry = Geometry("g", Mesh(kSources + Triangles() + Triangles(R"(material="Second")")));
    const TRead read = Read(Document(geometry, Node("#missing") + Node("#g")));
    ExpectConsistent(read);
    EXPECT_FALSE(read.Ok);
    // The ordinary line gathered earlier is kept in front of the error that ended the read. No
    // line about a missing triangle element is added.
    EXPECT_EQ(read.Error, "\r\n#missing is not found..\r\nXML Read Error: a triangles element has no count");
}

TEST(ColladaReader, CountsElementsCommentsAndNonBlankTextAsChildren)
{
    // Three children: one source for everything, the vertices, the triangles.
    const std::string three =
        R"(<source id="s"><float_array count="6">0 0 0 1 1 1</float_array></source>)"
        R"(<vertices id="v"><input semantic="POSITION" source="#s"/></vertices>)"
        R"(<triangles count="1"><input semantic="VERTEX" source="#v" offset="0"/>)"
        R"(<input semantic="NORMAL" source="#s" offset="1"/><input semantic="TEXCOORD" source="#s" offset="2"/>)"
        R"(<p>0 0 0 1 1 1 0 1 2</p></triangles>)";
    // Found tells whether the geometry is accepted; the two outcomes have fixed texts, so the
    // cases need no text of their own.
    struct Case {
        const char* what;
        std::string geometry;
        bool found;
    };
    // The same way of counting is used at two levels. Inside the mesh a fourth child makes it
    // acceptable, so a comment, an element, text or a filled CDATA section helps. Beside the mesh
    // any such child rules the geometry out. Blank text, blank CDATA sections and processing
    // instructions count at neither level.
    const Case cases[] = {
        {"three children", Mesh(three), false},
        {"three children and white space", Mesh("\n  " + three + "\n\t \r\n"), false},
        {"three children and a comment", Mesh(three + "<!-- fourth -->"), true},
        {"three children and text", Mesh(three + "fourth"), true},
        {"three children and a CDATA section", Mesh(three + "<![CDATA[fourth]]>"), true},
        {"three children and a blank CDATA section", Mesh(three + "<![CDATA[ \n ]]>"), false},
        {"three children and a processing instruction", Mesh(three + "<?fourth?>"), false},
        {"three children and an element", Mesh(three + "<extra/>"), true},
        {"mesh with white space around it", "\n   " + Mesh(three + "<extra/>") + "\n   ", true},
        {"mesh with a processing instruction beside it", "<?editor x?>" + Mesh(three + "<extra/>"), true},
        {"mesh with a blank CDATA section beside it", "<![CDATA[  ]]>" + Mesh(three + "<extra/>"), true},
        {"mesh with a CDATA section beside it", "<![CDATA[ x ]]>" + Mesh(three + "<extra/>"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TRead read = Read(Document(Geometry("g", c.geometry), Node("#g")));
        ExpectConsistent(read);
        if (c.found) {
            EXPECT_TRUE(read.Ok);
            EXPECT_EQ(read.Error, "");
        } else {
            EXPECT_EQ(read.Error, "\r\n#g is not found..\r\ntriangle element is not found..");
        }
    }
}

TEST(ColladaReader, TakesTheFirstGeometryWithTheIdThatHasOnlyAMesh)
{
    auto named = [](const char* material) {
        return Mesh(kSources + Triangles(std::string(R"(count="1" material=")") + material + "\""));
    };
    // Four geometries share the id. The first has an element beside its mesh and the second is
    // empty, so neither qualifies; B is the first that does, and C comes too late.
    const std::string geometries = Geometry("g", named("A") + "<extra/>") + "<geometry id=\"g\"/>" +
                                   Geometry("g", named("B")) + Geometry("g", named("C"));
    const TRead read = Read(Document(geometries, Node("#g")));
    ASSERT_TRUE(read.Ok) << read.Error;
    EXPECT_EQ(read.Object.Parts[0].Name, "B");

    // Geometries are looked up in every library.
    const std::string twoLibraries = Document(Geometry("g", named("A")), Node("#h"));
    // The only node asks for "#h", which exists in the inserted second library and not in the
    // first. Stopping at the first library would therefore fail the read.
    std::string document = twoLibraries;
    document.insert(document.find("<library_visual_scenes>"),
                    "<library_geometries>" + Geometry("h", named("H")) + "</library_geometries>");
    const TRead second = Read(document);
    ASSERT_TRUE(second.Ok) << second.Error;
    EXPECT_EQ(second.Object.Parts[0].Name, "H");
}

// ---- Numbers ---------------------------------------------------------------------------------

// A comma for the decimal point, as many users' locales have.
struct TCommaDecimal : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
};

// Runs under whichever locale is current, so the caller can repeat the same table after changing
// it.
void ExpectFloatTokens()
{
    struct Case {
        const char* token;
        double value;
    };
    // A token has to be a number from end to end: "1.5x" gives 0 and not 1.5. Hexadecimal,
    // infinite, not-a-number and overflowing tokens give 0 as well. None of them fails the read,
    // because the token still counts as one of the array's twelve entries.
    const Case cases[] = {
        {"1.5", 1.5},     {"-2e1", -20}, {"+3", 3},   {".5", 0.5}, {"5.", 5},  {"1E-3", 0.001},
        {"-0.25", -0.25}, {"abc", 0},    {"1.5x", 0}, {"0x10", 0}, {"inf", 0}, {"-nan", 0},
        {"1e999", 0},     {"--1", 0},    {"+-1", 0},  {"+", 0},    {"1;2", 0}, {"\xd9\xa1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        // The token becomes the x of position 0, which the first corner of the standard triangle
        // uses. It must not contain white space or a comma, or the array would hold more than its
        // twelve numbers.
        const TRead read = Read(WithPositions(std::string(R"(<source id="pos"><float_array count="12">)") + c.token +
                                              " 0 0  1 0 0  0 1 0  0 0 1</float_array></source>"));
        ASSERT_TRUE(read.Ok) << read.Error;
        EXPECT_EQ(read.Object.Parts[0].Faces[0].Pos[0][0], c.value);
        // Negative zero equals zero in a comparison, so the line above would let it through. A
        // token that reads as 0 must give the positive zero, "-nan" included.
        EXPECT_FALSE(std::signbit(read.Object.Parts[0].Faces[0].Pos[0][0]) && c.value == 0);
    }
}

TEST(ColladaReader, ReadsNumbersWithADotWhateverTheLocale)
{
    ExpectFloatTokens();

    // The locale takes ownership of the facet created with new. A locale built around a single
    // facet has no name, and installing an unnamed one leaves the C locale as it was; that is why
    // setlocale is called separately below.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new TCommaDecimal));
    // Copied into a string because setlocale returns a pointer to storage that a later call may
    // overwrite.
    const std::string previousC = std::setlocale(LC_ALL, nullptr);
    // Which locales are installed depends on the machine. The first that can be set is used, and
    // if there is none the test still runs with the C++ locale changed.
    bool commaC = false;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"})
        if (std::setlocale(LC_NUMERIC, name)) {
            commaC = true;
            break;
        }
    SCOPED_TRACE(commaC ? "C and C++ locales with a decimal comma" : "C++ locale with a decimal comma");
    ExpectFloatTokens();
    // An ASSERT that fails inside ExpectFloatTokens returns from that function only, so both
    // locales are put back even then. Without this the tests that follow would run with a decimal
    // comma.
    std::setlocale(LC_ALL, previousC.c_str());
    std::locale::global(previous);
}

TEST(ColladaReader, SplitsListsAtCommasAndWhiteSpace)
{
    // Separators in a row count as one and never make an empty entry: "0,,1.5,0," gives 0, 1.5 and
    // 0. The whole text thus comes to exactly the twelve numbers that the count asks for.
    const std::string positions =
        "<source id=\"pos\"><float_array count=\"12\">\n 0,0,0\t1 ,0, 0\r\n0,,1.5,0,\n 0 0 1 \n</float_array></source>";
    // The index list follows the same rule, and "2,,0 ,2" is the corner 2 0 2. If the doubled
    // comma made an entry, the list would have ten and be refused.
    const TRead read =
        Read(WithPositions(positions, Triangles(R"(count="1")", kInputs, "<p>\n0,0,0, 1\t1\t1\r\n2,,0 ,2 </p>")));
    ASSERT_TRUE(read.Ok) << read.Error;
    const TObjFace& face = read.Object.Parts[0].Faces[0];
    EXPECT_EQ(face.Pos[1], (TDbl3D{1, 0, 0}));
    EXPECT_EQ(face.Pos[2], (TDbl3D{0, 1.5, 0}));
    EXPECT_EQ(face.Map[2], (TDbl2D{0, 1}));
}

TEST(ColladaReader, IndexTokensThatAreNotIntegersReadAsZero)
{
    struct Case {
        const char* token;
        TDbl3D position;
    };
    // Position 0 is not the zero point, so that "reads as 0" differs from "reads as outside".
    const TDbl3D first{5, 5, 5};
    // A sign or a leading zero is allowed, but a point, an exponent or a trailing character turns
    // the token into 0. So does 2147483648, one more than a 32-bit int can hold. This is milder
    // than the rule for the count attribute, where such a token ends the read.
    const Case cases[] = {
        {"3", {0, 0, 1}}, {"+3", {0, 0, 1}}, {"03", {0, 0, 1}},     {"3.0", first}, {"x", first},  {"3e0", first},
        {"0x3", first},   {"-0", first},     {"2147483648", first}, {"-", first},   {"3-", first},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        // The token under test is the position index of the second corner, hence the check of
        // Pos[1]. The other eight indices are valid.
        const TRead read = Read(
            WithPositions(R"(<source id="pos"><float_array count="12">5 5 5 1 0 0 0 1 0 0 0 1</float_array></source>)",
                          Triangles(R"(count="1")", kInputs, std::string("<p>1 0 0  ") + c.token + " 1 1  2 0 2</p>")));
        ASSERT_TRUE(read.Ok) << read.Error;
        EXPECT_EQ(read.Object.Parts[0].Faces[0].Pos[1], c.position);
    }
}

TEST(ColladaReader, IndicesOutsideTheirSourceGiveTheZeroPoint)
{
    // Four positions, two normals, three texture coordinates.
    const TRead read = Read(WithTriangles(
        Triangles(R"(count="2")", kInputs, "<p>4 2 3  -1 -1 -1  2147483647 -2147483648 9  3 1 2  3 1 2  3 1 2</p>")));
    ExpectConsistent(read);
    ASSERT_TRUE(read.Ok) << read.Error;
    // The bad indices cost the read nothing: it succeeds, without a problem line, and only the
    // corners concerned fall back to zero.
    const TObjFace& outside = read.Object.Parts[0].Faces[0];
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(outside.Pos[k], kZero3) << k;
        EXPECT_EQ(outside.Normal[k], kZero3) << k;
        EXPECT_EQ(outside.Map[k], kZero2) << k;
    }
    // The last entry of each source is inside.
    const TObjFace& inside = read.Object.Parts[0].Faces[1];
    EXPECT_EQ(inside.Pos[0], (TDbl3D{0, 0, 1}));
    EXPECT_EQ(inside.Normal[0], (TDbl3D{-1, 0, 0}));
    EXPECT_EQ(inside.Map[0], (TDbl2D{0, 1}));
}

// ---- Inputs, index lists and sources met more than once --------------------------------------

TEST(ColladaReader, ALaterInputOfASemanticReplacesAnEarlierOne)
{
    // TEXCOORD is given three times: an unknown source, the standard one, then the normals at
    // offset 1. An unknown source that is replaced later leaves no line, and neither does the
    // unused COLOR input. Offset 2 stays in the list, so a corner still has three indices.
    const std::string inputs = R"(<input semantic="TEXCOORD" source="#nope" offset="1"/>)" + kInputs +
                               R"(<input semantic="TEXCOORD" source="#nrm" offset="1"/>)"
                               R"(<input semantic="COLOR" source="#nope" offset="2"/>)";
    const TRead read = Read(WithTriangles(Triangles(R"(count="1")", inputs)));
    ASSERT_TRUE(read.Ok) << read.Error;
    // The texture coordinates now come from the normals' numbers, by the normal index.
    const TObjFace& face = read.Object.Parts[0].Faces[0];
    // Taken in pairs, the normals' numbers 0 0 1 1 0 0 are (0, 0), (1, 1) and (0, 0), and the
    // corners use normal indices 0 and 1 here. They are not negated when they serve as texture
    // coordinates.
    EXPECT_EQ(face.Map[0], (TDbl2D{0, 0}));
    EXPECT_EQ(face.Map[1], (TDbl2D{1, 1}));
}

TEST(ColladaReader, TheLastMatchingIndexListCounts)
{
    // The first two lists both have the required nine entries and the second one wins. The third
    // is later still but has two entries, so it is passed over instead of failing the element.
    // Using the first list would give (0, 0, 1) for the second corner.
    const std::string lists = "<p>3 1 2 3 1 2 3 1 2</p><p>0 0 0 1 1 1 2 0 2</p><p>3 1</p>";
    const TRead read = Read(WithTriangles(Triangles(R"(count="1")", kInputs, lists)));
    ASSERT_TRUE(read.Ok) << read.Error;
    EXPECT_EQ(read.Object.Parts[0].Faces[0].Pos[1], (TDbl3D{1, 0, 0}));
}

TEST(ColladaReader, ReadsSourcesByTheFloatArrayCountAloneAndTheLastMatchingArray)
{
    // The accessor's count and stride disagree with the array and are not consulted; of the
    // arrays, the mismatched one is passed over and the later matching one counts.
    const std::string positions = R"(<source id="pos"><float_array count="12">9 9 9</float_array>)"
                                  R"(<float_array count="6">7 7 7 7 7 7</float_array>)"
                                  R"(<float_array count="12">0 0 0 2 0 0 0 2 0 0 0 2</float_array>)"
                                  R"(<technique_common><accessor count="2" stride="6"/></technique_common></source>)";
    // The array of sevens is valid in itself, with six numbers for a count of six, so taking the
    // first match would give (7, 7, 7). A reader that heeded the accessor would see two points of
    // stride six.
    const TRead read = Read(WithPositions(positions));
    ASSERT_TRUE(read.Ok) << read.Error;
    EXPECT_EQ(read.Object.Parts[0].Faces[0].Pos[1], (TDbl3D{2, 0, 0}));
}

TEST(ColladaReader, ATrianglesElementOfCountZeroGivesAnEmptyPart)
{
    // The element fits its empty list, as nine times zero is zero. It keeps its place in the
    // object, so the parts after it have the index that their element has in the file.
    const TRead read = Read(WithTriangles(Triangles(R"(count="0" material="Empty")", kInputs, "<p/>") + Triangles()));
    ExpectConsistent(read);
    ASSERT_TRUE(read.Ok) << read.Error;
    ASSERT_EQ(read.Object.Count, 2);
    EXPECT_EQ(read.Object.Parts[0].Name, "Empty");
    EXPECT_EQ(read.Object.Parts[0].Count, 0);
    EXPECT_EQ(read.Object.Parts[1].Count, 1);
}

// ---- Hostile documents -----------------------------------------------------------------------

TEST(ColladaReader, CountsInTheFileSizeNothingBeforeTheyAreChecked)
{
    // The documents are built before any measuring starts, so their own strings do not count
    // towards the largest allocation.
    struct Case {
        const char* what;
        std::string document;
        std::string error;
    };
    // Nine times 2000000000 is 18000000000, far beyond 32 bits, so the comparison with the list
    // length must not wrap. The array count 1999999998 divides by three and passes that test; it
    // is refused because the text holds only nine numbers.
    const Case cases[] = {
        {"triangles count of two billion", WithTriangles(Triangles(R"(count="2000000000")")),
         "\r\nTriangle Infomation is not found.."},
        {"largest triangles count", WithTriangles(Triangles(R"(count="2147483647")")),
         "\r\nTriangle Infomation is not found.."},
        {"float_array count of two billion",
         WithPositions(R"(<source id="pos"><float_array count="1999999998">0 0 0 1 0 0 0 1 0</float_array></source>)"),
         "\r\nVERTEX source is not found.."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Created just before the read and asked right after it, so that the figure belongs to the
        // read and not to the checks below.
        const TLargestAllocation allocations;
        const TRead read = Read(c.document);
        const std::size_t largest = allocations.Bytes();
        EXPECT_EQ(read.Error, c.error);
        // One mebibyte is ample for documents this small. Storage reserved from a count of two
        // billion would exceed it by far.
        EXPECT_LT(largest, std::size_t(1) << 20);
    }
}

TEST(ColladaReader, LimitsPartsAndTrianglesOverAllInstances)
{
    // Two elements of one triangle each, instanced twice: four parts, four triangles.
    const std::string document =
        Document(Geometry("g", Mesh(kSources + Triangles() + Triangles())), Node("#g") + Node("#g"));
    // The first number limits the triangles elements and the second the triangles, both added up
    // over all instances. The limits are inclusive: four of each pass with {4, 4}, and one less on
    // either side fails with a line that quotes the limit.
    struct Case {
        TColladaLimits limits;
        std::string error;
    };
    const Case cases[] = {
        {{4, 4}, ""},
        {{3, 4}, "\r\nXML Read Error: more than 3 triangles elements in the instanced geometries"},
        {{4, 3}, "\r\nXML Read Error: more than 3 triangles in the instanced geometries"},
        {{4, 1}, "\r\nXML Read Error: more than 1 triangles in the instanced geometries"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const TRead read = Read(document, c.limits);
        ExpectConsistent(read);
        EXPECT_EQ(read.Error, c.error);
    }

    // The default limit stops a small file that instances one element 70000 times.
    const TRead many = Read(Document(Geometry("g", Mesh(kSources + Triangles())), Repeat(Node("#g"), 70000)));
    ExpectConsistent(many);
    EXPECT_EQ(many.Error, "\r\nXML Read Error: more than 65536 triangles elements in the instanced geometries");
}

TEST(ColladaReader, DeepNestingNeitherCrashesNorHidesText)
{
    // Deep enough to exhaust an ordinary call stack in code that recurses once for each level,
    // whether in parsing, searching, gathering text or freeing the tree.
    const std::size_t depth = 200000;
    // Nested nodes are not searched.
    const TRead nested = Read(Document(Geometry("g", Mesh(kSources + Triangles())),
                                       Repeat("<node>", depth) + Node("#g") + Repeat("</node>", depth)));
    EXPECT_EQ(nested.Error, "\r\ntriangle element is not found..");

    // The text content of an index list takes in text at any depth and across comments.
    const std::string indexList =
        "<p>0 0 0 1 1" + Repeat("<b>", depth) + " 1 2 0 <!-- x -->2" + Repeat("</b>", depth) + "</p>";
    const TRead deep = Read(WithTriangles(Triangles(R"(count="1")", kInputs, indexList)));
    ASSERT_TRUE(deep.Ok) << deep.Error;
    EXPECT_EQ(deep.Object.Parts[0].Faces[0].Pos[2], (TDbl3D{0, 1, 0}));
    EXPECT_EQ(deep.Object.Parts[0].Faces[0].Map[2], (TDbl2D{0, 1}));
}

TEST(ColladaCorpus, EveryTruncatedPrefixOfAFileFailsWithAnXmlError)
{
    TEXORA_SKIP_WITHOUT_CORPUS();
    const std::vector<std::uint8_t> bytes = LoadBytes(CorpusPath("mesh/dae/blender/blender_default_cube.dae"));
    const std::string whole(bytes.begin(), bytes.end());
    // The document is complete once its closing root tag is, so a prefix that lacks only the line
    // end after it must already read successfully.
    const std::size_t complete = whole.rfind("</COLLADA>") + std::strlen("</COLLADA>");
    ForEachPrefix(bytes, [&](std::span<const std::uint8_t> prefix) {
        const std::size_t length = prefix.size();
        const TRead read = Read(AsText(prefix));
        if (length < complete) {
            // Inside the lambda an ASSERT leaves only the call for this one prefix. The length is
            // printed because it is what identifies the failing cut.
            ASSERT_FALSE(read.Ok) << length;
            // Searching backwards from position 0 can match only at the very start, so this tests
            // that the text begins with the XML error.
            ASSERT_EQ(read.Error.rfind("\r\nXML Read Error: ", 0), 0u) << length;
            ASSERT_TRUE(read.Object.Parts.empty()) << length;
        } else {
            ASSERT_TRUE(read.Ok) << length << read.Error;
        }
    });
}

TEST(ColladaReader, ReadsUtf8WithByteOrderMarkAndUtf16)
{
    const std::string document = WithTriangles(Triangles(R"(count="1" material="Wood")"));
    // The byte order mark for little-endian UTF-16. Following each char with a zero byte is a
    // correct conversion only because the document is plain ASCII.
    std::string utf16le = "\xff\xfe";
    for (char c : document) {
        utf16le += c;
        utf16le += '\0';
    }
    // The document still declares utf-8 in its first line, also in the UTF-16 form, so the byte
    // order mark has to win over the declaration. The zero bytes survive the call because the
    // string carries its length.
    for (const std::string& text : {"\xef\xbb\xbf" + document, utf16le}) {
        const TRead read = Read(text);
        ASSERT_TRUE(read.Ok) << read.Error;
        EXPECT_EQ(read.Object.Parts[0].Name, "Wood");
        EXPECT_EQ(read.Object.Parts[0].Faces[0].Map[0], (TDbl2D{0.25, 0.75}));
    }
}

// ---- Files -----------------------------------------------------------------------------------

TEST(ColladaFile, ReadsTheFileOrSaysWhyItCannot)
{
    const std::string dir = MakeTempDir("collada");
    const std::string good = dir + "/cube.dae";
    const std::string text = WithTriangles(Triangles());
    SaveBytes(good, std::vector<std::uint8_t>(text.begin(), text.end()));

    // One object is used for all the loads in this test, so each failure also has to clear what
    // the load before it left behind.
    TOBJStates object;
    const TReadResult read = LoadColladaFile(object, good);
    EXPECT_TRUE(read);
    EXPECT_EQ(read.Message, "");
    ASSERT_EQ(object.Count, 1);
    EXPECT_EQ(object.Parts[0].Faces[0].Pos[1], (TDbl3D{1, 0, 0}));

    const TReadResult missing = LoadColladaFile(object, dir + "/missing.dae");
    EXPECT_FALSE(missing);
    // The reason in brackets is the system's own error text, as Linux words it.
    EXPECT_EQ(Lines(missing),
              "\r\nXML Read Error: " + dir + "/missing.dae: cannot open the file (No such file or directory)");
    // The path appears twice: LoadColladaFile puts it before the heading, and the line about
    // opening the file names it again.
    EXPECT_EQ(missing.Message, dir + "/missing.dae: Collada Read Error: " + Lines(missing));
    EXPECT_EQ(object.Count, 0);
    // A directory can be opened but not read, so it gets a different line from a missing file.
    const TReadResult folder = LoadColladaFile(object, dir);
    EXPECT_FALSE(folder);
    EXPECT_EQ(Lines(folder), "\r\nXML Read Error: " + dir + ": cannot read the file (Is a directory)");
    EXPECT_EQ(folder.Message, dir + ": Collada Read Error: " + Lines(folder));

    // A document that fails names the file before the reader's lines.
    const std::string bad = dir + "/bad.dae";
    const std::string badText = Document(Geometry("g", Mesh(kSources + Triangles())), Node("#x"));
    SaveBytes(bad, std::vector<std::uint8_t>(badText.begin(), badText.end()));
    const TReadResult failed = LoadColladaFile(object, bad);
    EXPECT_FALSE(failed);
    // Problems holds the bare lines; the CR LF in front of each appears only in the message.
    EXPECT_EQ(failed.Problems, (std::vector<std::string>{"#x is not found..", "triangle element is not found.."}));
    EXPECT_EQ(failed.Message, bad + ": Collada Read Error: \r\n#x is not found..\r\ntriangle element is not found..");
}

// ---- The shared corpus -----------------------------------------------------------------------

struct TExpectedPart {
    std::string Name;
    int Count;
    bool operator==(const TExpectedPart&) const = default;
};

// Lets the test framework print parts as "Wood:1" when the two lists differ. It stands in the same
// namespace as the type, because that is where the lookup finds it.
std::ostream& operator<<(std::ostream& out, const TExpectedPart& part) { return out << part.Name << ":" << part.Count; }

// The parts a file's facts call for: the triangles elements of the geometries that the
// top-level nodes instance, in instance order, named by material or by count.
std::vector<TExpectedPart> PartsFromFacts(const TJson& facts)
{
    // Works from the manifest's description of the file and not from the reader, so the two can be
    // checked against each other. A url that matches no geometry adds nothing here.
    std::vector<TExpectedPart> parts;
    for (const TJson& scene : facts.At("visual_scenes").Items)
        for (const TJson& node : scene.At("top_level_nodes").Items)
            for (const TJson& url : node.At("instance_geometry_urls").Items)
                for (const TJson& geometry : facts.At("geometries").Items)
                    if ("#" + geometry.At("id").Text == url.Text) {
                        for (const TJson& primitive : geometry.At("primitives").Items)
                            if (primitive.At("element").Text == "triangles") {
                                // The count is needed even when a material gives the name, since
                                // it is compared as well.
                                const int count = int(primitive.At("count").Number);
                                const TJson* material = primitive.Find("material");
                                parts.push_back({material && !material->Text.empty()
                                                     ? material->Text
                                                     : "Traiangles " + std::to_string(count),
                                                 count});
                            }
                        // The first geometry with the id answers for the url. Going on would list
                        // its parts twice if the id occurred again.
                        break;
                    }
    return parts;
}

TEST(ColladaCorpus, EveryFileBehavesAsTheManifestSays)
{
    TEXORA_SKIP_WITHOUT_CORPUS();
    const TJson manifest = LoadJsonFile(CorpusPath("mesh/manifest.json"));

    const std::string triangleNotFound = "\r\ntriangle element is not found..";
    const std::string noInfo = "\r\nTriangle Infomation is not found..";
    // The lines for every file that is not simply read; an empty text: read as the facts say.
    const std::map<std::string, std::string> outcomes = {
        // Nested node instances are not searched.
        {"dae/assimp/cube_with_2UVs.DAE", triangleNotFound},
        {"dae/assimp/cube_tristrips.dae", triangleNotFound},
        // No TEXCOORD, no NORMAL input.
        {"dae/assimp/cube_triangulate.dae", noInfo},
        {"dae/assimp/sphere_triangulate.dae", noInfo},
        {"dae/assimp/duck.dae", triangleNotFound},
        {"dae/assimp-export/blender_pentagonal_prism_assimp.dae", triangleNotFound},
        // Each mesh has three children only (source, vertices, primitive).
        {"dae/khronos-cts/polygons_polylist_triangles.dae",
         "\r\n#pCubeShape1 is not found..\r\n#triangleShape is not found..\r\n#hexagonShape is not found.." +
             triangleNotFound},
        {"dae/khronos-cts/position_without_primitive.dae", "\r\n#cube is not found.." + triangleNotFound},
        // Four indices per corner (COLOR at offset 2, TEXCOORD at 3): no index list of 9 x count.
        {"dae/assimp/kwxport_test_vcolors.dae", noInfo + noInfo + noInfo},
        // The instance_node of the second top-level node is not followed; the teapot reads.
        {"dae/assimp/teapot_instancenodes.DAE", ""},
    };

    std::size_t files = 0;
    std::size_t read = 0;
    std::vector<std::string> seen;
    for (const TJson& file : manifest.At("files").Items) {
        if (file.At("format").Text != "collada")
            continue;
        const std::string path = file.At("path").Text;
        const std::string expectation = file.At("expectation").Text;
        SCOPED_TRACE(path + " (" + expectation + ")");
        ++files;
        // Remembered so that the end of the test can tell whether each path in the table was met.
        seen.push_back(path);

        TOBJStates object;
        const TReadResult result = LoadColladaFile(object, CorpusPath("mesh/" + path));
        const std::string error = Lines(result);

        const auto outcome = outcomes.find(path);
        // The table and the manifest have to agree. A file marked to be read may not have lines
        // here, every other file must have an entry, and one that fails by design must have lines.
        // A new corpus file of another kind thus stops the test until its outcome is worked out.
        if (expectation == "read") {
            EXPECT_TRUE(outcome == outcomes.end() || outcome->second.empty());
        } else {
            ASSERT_NE(outcome, outcomes.end()) << "no outcome worked out for this file";
            if (expectation == "error-by-design") {
                EXPECT_FALSE(outcome->second.empty());
            }
        }

        // An entry with an empty text takes the same path as no entry. It marks a file that reads
        // even though the manifest does not simply call it readable.
        if (outcome == outcomes.end() || outcome->second.empty()) {
            ++read;
            ASSERT_TRUE(result) << error;
            EXPECT_EQ(error, "");
            std::vector<TExpectedPart> parts;
            for (const TOBJState& part : object.Parts) {
                parts.push_back({part.Name, part.Count});
                EXPECT_EQ(std::size_t(part.Count), part.Faces.size());
            }
            const std::vector<TExpectedPart> expected = PartsFromFacts(file.At("facts"));
            // Two empty lists would be equal, so facts that yield no parts must not pass for a
            // successful comparison.
            EXPECT_FALSE(expected.empty());
            EXPECT_EQ(parts, expected);
            EXPECT_EQ(std::size_t(object.Count), object.Parts.size());
        } else {
            EXPECT_FALSE(result);
            EXPECT_EQ(error, outcome->second);
            EXPECT_TRUE(object.Parts.empty());
        }
    }
    // The corpus as it stands: a reader of the manifest that dropped entries would show here.
    EXPECT_GE(files, 16u);
    // Lower bounds, so files can be added to the corpus without touching these numbers. They guard
    // against a loop that ran over nothing.
    EXPECT_GE(read, 7u);
    // Catches an entry whose file was renamed or removed, which the loop above would never reach.
    for (const auto& [path, lines] : outcomes)
        EXPECT_NE(std::find(seen.begin(), seen.end(), path), seen.end()) << path << " is not in the manifest";
}

TEST(ColladaCorpus, BlenderCubeFirstTriangle)
{
    TEXORA_SKIP_WITHOUT_CORPUS();
    // Reused for the second file below, whose parts must replace those of the cube.
    TOBJStates object;
    const TReadResult cube = LoadColladaFile(object, CorpusPath("mesh/dae/blender/blender_default_cube.dae"));
    ASSERT_TRUE(cube) << cube.Message;
    // <p>4 0 0  2 0 1  0 0 2 ...: positions 4, 2, 0, normal 0 (0, 0, 1), texture coordinates 0, 1, 2.
    const TObjFace& face = object.Parts[0].Faces[0];
    EXPECT_EQ(face.Pos[0], (TDbl3D{-1, 1, 1}));
    EXPECT_EQ(face.Pos[1], (TDbl3D{1, -1, 1}));
    EXPECT_EQ(face.Pos[2], (TDbl3D{1, 1, 1}));
    // The file's normal (0, 0, 1) arrives negated for all three corners, as in the hand-written
    // documents.
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(face.Normal[k], (TDbl3D{0, 0, -1})) << k;
    EXPECT_EQ(face.Map[0], (TDbl2D{0.875, 0.5}));
    EXPECT_EQ(face.Map[1], (TDbl2D{0.625, 0.75}));
    EXPECT_EQ(face.Map[2], (TDbl2D{0.625, 0.5}));

    // Cinema4D's texture-coordinate sources hold one pair: every corner takes it.
    const TReadResult cinema = LoadColladaFile(object, CorpusPath("mesh/dae/assimp/Cinema4D.dae"));
    ASSERT_TRUE(cinema) << cinema.Message;
    // An ASSERT here ends the test at the first wrong corner, which spares the log from one
    // message for each corner of a large model.
    for (const TOBJState& part : object.Parts)
        for (const TObjFace& f : part.Faces)
            for (const TDbl2D& map : f.Map)
                ASSERT_EQ(map, (TDbl2D{0, 1}));
}

} // namespace
