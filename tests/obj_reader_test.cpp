/*
 * Reading OBJ text into parts of triangles is checked here, from single lines up to whole files.
 * Tables of short texts drive two parameterized tests: one looks at the names and face counts of
 * the parts, the other at the positions and texture coordinates of one face. Further tests cover
 * error messages, corner entries, a failed read into a filled object, and files on disk, which go
 * through LoadObjFile. The corpus tests cut one file at each length and compare the other files
 * with a manifest; they are skipped when the corpus is absent.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "object/obj_reader.h"
#include "object/object_loader.h"
#include "json_reader.h"
#include "test_support.h"

namespace {

// Differs from the materials named in the cases, so a part with this name can only have got it
// from the caller's argument.
constexpr const char* kNoMaterialName = "fallback";

// Names are compared exactly, case included, so a test also sees which spelling of a material was
// kept.
struct PartCount {
    std::string Name;
    int Faces;
    bool operator==(const PartCount&) const = default;
};

// Lets GoogleTest print a mismatch as "Wood": 2 instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const PartCount& p) { return out << '"' << p.Name << "\": " << p.Faces; }

// Takes the stored Count, not the length of Faces. ExpectConsistent checks that the two agree, so
// tests that rely on the counts call both.
std::vector<PartCount> Shape(const TOBJStates& object)
{
    std::vector<PartCount> shape;
    for (const TOBJState& part : object.Parts)
        shape.push_back({part.Name, part.Count});
    return shape;
}

void ExpectConsistent(const TOBJStates& object)
{
    EXPECT_EQ(std::size_t(object.Count), object.Parts.size());
    for (const TOBJState& part : object.Parts)
        EXPECT_EQ(std::size_t(part.Count), part.Faces.size()) << part.Name;
}

// What a file is read into: its result and the name and face count of every part.
struct ShapeCase {
    const char* Name;
    std::string Text;
    bool Read;
    std::vector<PartCount> Parts; // ignored when the read fails
};

// Four positions and one texture coordinate, for the cases that are about faces and materials.
const std::string kQuad = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\n";

// A face of n corners gives n - 2 triangles, so four corners count 2 and five count 3. Where a
// case has several usemtl lines, the parts stand in order of first appearance under the first
// spelling, and a name that returns adds to its old part.
std::vector<ShapeCase> ShapeCases()
{
    // The face cases rest on an order of checks: a line with fewer than three corners is skipped
    // before its corners are looked at, so "f 1 2" passes although "f 1 2 3" fails for want of a
    // "/". A "v", "vt" or "vn" line with too few numbers fails the whole read, while surplus
    // numbers are dropped.
    return {
        {"quad is two fan triangles", kQuad + "usemtl m\nf 1/1 2/1 3/1 4/1\n", true, {{"m", 2}}},
        {"pentagon is three fan triangles", kQuad + "v 0 2 0\nusemtl m\nf 1/1 2/1 3/1 4/1 5/1\n", true, {{"m", 3}}},
        {"corner without slash fails", kQuad + "usemtl m\nf 1 2 3\n", false, {}},
        {"one bare corner among others fails", kQuad + "usemtl m\nf 1/1 2/1 3\n", false, {}},
        {"bare corner past the third fails", kQuad + "usemtl m\nf 1/1 2/1 3/1 4\n", false, {}},
        {"two corners are ignored, unchecked", kQuad + "usemtl m\nf 1 2\nf\n", true, {{"m", 0}}},
        {"usemtl in other case is one part",
         kQuad + "usemtl Wood\nf 1/1 2/1 3/1\nusemtl WOOD\nf 1/1 2/1 3/1\n",
         true,
         {{"Wood", 2}}},
        {"face before first usemtl joins the first part",
         kQuad + "f 1/1 2/1 3/1\nusemtl a\nusemtl b\nf 1/1 2/1 3/1\n",
         true,
         {{"a", 1}, {"b", 1}}},
        {"material coming back gathers its faces",
         kQuad + "usemtl a\nf 1/1 2/1 3/1\nusemtl b\nf 1/1 2/1 3/1\nusemtl A\nf 1/1 2/1 3/1 4/1\n",
         true,
         {{"a", 3}, {"b", 1}}},
        {"usemtl without faces still makes a part",
         kQuad + "usemtl a\nf 1/1 2/1 3/1\nusemtl empty\n",
         true,
         {{"a", 1}, {"empty", 0}}},
        {"only the second token names the material", kQuad + "usemtl   x   y\nf 1/1 2/1 3/1\n", true, {{"x", 1}}},
        {"no usemtl: one part named by the caller", kQuad + "f 1/1 2/1 3/1 4/1\n", true, {{kNoMaterialName, 2}}},
        {"usemtl without a name is no material line",
         kQuad + "usemtl\nusemtl   \nf 1/1 2/1 3/1\n",
         true,
         {{kNoMaterialName, 1}}},
        {"usemtl needs its space", kQuad + "usemtlx a\nusemtl_b c\nf 1/1 2/1 3/1\n", true, {{kNoMaterialName, 1}}},
        {"commented usemtl is ignored", kQuad + "#usemtl a\n# usemtl b\nf 1/1 2/1 3/1\n", true, {{kNoMaterialName, 1}}},
        {"case folding is ASCII only",
         kQuad + "usemtl \xc3\x84\nf 1/1 2/1 3/1\nusemtl \xc3\xa4\nf 1/1 2/1 3/1\n",
         true,
         {{"\xc3\x84", 1}, {"\xc3\xa4", 1}}},
        {"empty text is one empty part", "", true, {{kNoMaterialName, 0}}},
        {"position with two numbers fails", "v 1 2\n", false, {}},
        {"texture coordinate with one number fails", "vt 0.5\n", false, {}},
        {"normal with two numbers fails", "vn 0 1\n", false, {}},
        {"bare vt fails", "vt\n", false, {}},
        {"bare vn fails", "vn\n", false, {}},
        // Trimmed, "v" does not begin with "v ": it is no position line.
        {"bare v is ignored", "v\nv   \n", true, {{kNoMaterialName, 0}}},
        {"extra numbers are ignored",
         kQuad + "v 1 2 3 4 5\nvt 1 2 3\nvn 1 2 3 4\nf 5/2 1/1 2/1\n",
         true,
         {{kNoMaterialName, 1}}},
        {"other keywords are ignored",
         kQuad + "vp 1\nV 1\ng x\no y\ns 1\nmtllib a.mtl\nl 1 2\n# f 1 2 3\nF 1 2 3\n",
         true,
         {{kNoMaterialName, 0}}},
        // Any line beginning with "f" is a face line; a word is a corner without "/".
        {"f-words with three corners are faces", kQuad + "fo 1/1 2/1 3/1\n", true, {{kNoMaterialName, 1}}},
        {"f-words with bare corners fail", kQuad + "foo bar baz qux\n", false, {}},
        {"short f-words are ignored", kQuad + "foo\nfoo bar\nfoo bar baz\n", true, {{kNoMaterialName, 0}}},
        {"a short line fails even after faces", kQuad + "usemtl m\nf 1/1 2/1 3/1\nv 1 2\n", false, {}},
    };
}

// GoogleTest finds this by argument-dependent lookup and shows the case's name for the parameter.
void PrintTo(const ShapeCase& c, std::ostream* out) { *out << c.Name; }

class ObjShapeTest : public testing::TestWithParam<ShapeCase> {};

TEST_P(ObjShapeTest, PartsResultsAndFailures)
{
    const ShapeCase& c = GetParam();
    TOBJStates object;
    const TReadResult read = ReadObjText(object, c.Text, kNoMaterialName);
    // Fatal, because what follows depends on the outcome: a failed read is asked only for a
    // message, a good one for its parts.
    ASSERT_EQ(bool(read), c.Read) << read.Message;
    if (!c.Read) {
        EXPECT_FALSE(read.Message.empty());
        return;
    }
    EXPECT_EQ(read.Message, "");
    ExpectConsistent(object);
    EXPECT_EQ(Shape(object), c.Parts);
}

// GoogleTest numbers the tests by their place in the table, so a case inserted in the middle
// renumbers those after it.
INSTANTIATE_TEST_SUITE_P(ObjReaderTest, ObjShapeTest, testing::ValuesIn(ShapeCases()));

// The corners of one face: what it is read into.
struct FaceCase {
    const char* Name;
    std::string Text;
    std::size_t Face; // in the first part
    // Pos and Map hold what the reader must store, so Map already has its second value flipped to
    // 1 - v.
    TDbl3D Pos[3];
    TDbl2D Map[3];
};

std::vector<FaceCase> FaceCases()
{
    // The nine position numbers and six texture numbers all differ, so a swapped corner, axis or
    // index shows up as a wrong value.
    const std::string tri = "v 1 2 3\nv 4 5 6\nv 7 8 9\nvt 0.1 0.2\nvt 0.3 0.4\nvt 0.5 0.6\n";
    const TDbl3D p1{1, 2, 3}, p2{4, 5, 6}, p3{7, 8, 9}, zero{0, 0, 0};
    // A corner whose texture index names nothing gets {0, 0} as it is, without the flip. A
    // coordinate read as 0 0 becomes {0, 1}, so the two can be told apart.
    const TDbl2D t1{0.1, 1 - 0.2}, t2{0.3, 1 - 0.4}, t3{0.5, 1 - 0.6}, none{0, 0};
    // A field that is empty or no integer counts as index 1, but an integer that names no entry,
    // such as 0, -4 with three entries or a number too large to hold, gives zeros. Negative
    // indices count back from the entries read so far: after two positions -1 is the second, after
    // three it is the third. Numbers follow another rule: text that is not wholly a finite number,
    // such as "1.5abc", "1,5" or "1e400", reads as 0 and does not fail the line.
    return {
        {"plain corners", tri + "f 1/1 2/2 3/3\n", 0, {p1, p2, p3}, {t1, t2, t3}},
        {"fan second triangle",
         tri + "v 0 0 1\nvt 0.7 0.8\nf 1/1 2/2 3/3 4/4\n",
         1,
         {p1, p3, {0, 0, 1}},
         {t1, t3, {0.7, 1 - 0.8}}},
        {"vt flipped",
         "v 0 0 0\nvt 0.25 0.75\nf 1/1 1/1 1/1\n",
         0,
         {zero, zero, zero},
         {{0.25, 0.25}, {0.25, 0.25}, {0.25, 0.25}}},
        {"negative indices in file order", tri + "f -3/-3 -2/-2 -1/-1\n", 0, {p1, p2, p3}, {t1, t2, t3}},
        {"negative indices see the entries added since",
         "v 1 2 3\nvt 0.1 0.2\nv 4 5 6\nvt 0.3 0.4\nf -1/-1 -2/-2 -1/-2\nv 7 8 9\nvt 0.5 0.6\nf -1/-1 -1/-1 -1/-1\n",
         1,
         {p3, p3, p3},
         {t3, t3, t3}},
        {"negative indices count from their own line",
         "v 1 2 3\nvt 0.1 0.2\nv 4 5 6\nvt 0.3 0.4\nf -1/-1 -2/-2 -1/-2\n",
         0,
         {p2, p1, p2},
         {t2, t1, t1}},
        {"negative index past the start is the zero point",
         tri + "f -4/-4 -3/-3 -1/-1\n",
         0,
         {zero, p1, p3},
         {none, t1, t3}},
        {"index 0 is the zero point", tri + "f 0/0 1/1 -0/-0\n", 0, {zero, p1, zero}, {none, t1, none}},
        {"index past the end is the zero point",
         tri + "f 4/4 3/3 99999999999999999999999/2\n",
         0,
         {zero, p3, zero},
         {none, t3, t2}},
        {"huge negative index is the zero point",
         tri + "f -99999999999999999999999/1 1/1 1/1\n",
         0,
         {zero, p1, p1},
         {t1, t1, t1}},
        {"face before its vertices sees none", "f 1/1 2/2 3/3\n" + tri, 0, {zero, zero, zero}, {none, none, none}},
        {"empty texture field reads as 1", tri + "f 3//2 2//3 1//1\n", 0, {p3, p2, p1}, {t1, t1, t1}},
        {"empty position field reads as 1", tri + "f /2 2/ 3/3/3\n", 0, {p1, p2, p3}, {t2, t1, t3}},
        {"third and later fields are ignored", tri + "f 1/2/9/9 2/3/x 3/1/\n", 0, {p1, p2, p3}, {t2, t3, t1}},
        {"non-integer index reads as 1", tri + "f 3x/2 2/2.0 +3/-x\n", 0, {p1, p2, p3}, {t2, t1, t1}},
        {"comma is no decimal separator",
         "v 1,5 2 3\nvt 0 0\nf 1/1 1/1 1/1\n",
         0,
         {{0, 2, 3}, {0, 2, 3}, {0, 2, 3}},
         {{0, 1}, {0, 1}, {0, 1}}},
        {"number with trailing junk reads as 0",
         "v 1.5abc 2e1 -.5\nvt 0x10 1e400\nf 1/1 1/1 1/1\n",
         0,
         {{0, 20, -0.5}, {0, 20, -0.5}, {0, 20, -0.5}},
         {{0, 1}, {0, 1}, {0, 1}}},
        {"nan and inf read as 0, the largest finite numbers stay",
         "v nan inf -infinity\nv 1e308 -1.7976931348623157e308 +NAN\nvt NaN +inf\nf 1/1 2/1 1/1\n",
         0,
         {{0, 0, 0}, {1e308, -1.7976931348623157e308, 0}, {0, 0, 0}},
         {{0, 1}, {0, 1}, {0, 1}}},
        {"leading plus is a number",
         "v +1.5 +-1 2.\nvt +0.25 1E-1\nf 1/1 1/1 1/1\n",
         0,
         {{1.5, 0, 2}, {1.5, 0, 2}, {1.5, 0, 2}},
         {{0.25, 0.9}, {0.25, 0.9}, {0.25, 0.9}}},
        {"vt prefix takes any word",
         "v 1 2 3\nvtx 0.5 0.25\nf 1/1 1/1 1/1\n",
         0,
         {p1, p1, p1},
         {{0.5, 0.75}, {0.5, 0.75}, {0.5, 0.75}}},
        {"tabs are spaces", "v\t1\t2 \t 3\nvt\t0.1 0.2\nf\t1/1\t1/1 1/1\n", 0, {p1, p1, p1}, {t1, t1, t1}},
        {"leading and trailing blanks and controls are cleaned",
         "  \t v 1 2 3 \x01\x7f\n\x02 vt 0.1 0.2\t\nf 1/1 1/1 1/1\x1f\n",
         0,
         {p1, p1, p1},
         {t1, t1, t1}},
        {"CR line ends", "v 1 2 3\rv 4 5 6\rv 7 8 9\rvt 0.1 0.2\rf 1/1 2/1 3/1", 0, {p1, p2, p3}, {t1, t1, t1}},
        {"CR LF line ends",
         "v 1 2 3\r\nv 4 5 6\r\nv 7 8 9\r\nvt 0.1 0.2\r\nf 1/1 2/1 3/1\r\n",
         0,
         {p1, p2, p3},
         {t1, t1, t1}},
        {"mixed line ends and blank lines",
         "v 1 2 3\n\r\n\rv 4 5 6\r\r\nv 7 8 9\n\nvt 0.1 0.2\rf 1/1 2/1 3/1",
         0,
         {p1, p2, p3},
         {t1, t1, t1}},
    };
}

void PrintTo(const FaceCase& c, std::ostream* out) { *out << c.Name; }

class ObjFaceTest : public testing::TestWithParam<FaceCase> {};

TEST_P(ObjFaceTest, CornersIndicesAndNumbers)
{
    const FaceCase& c = GetParam();
    TOBJStates object;
    const TReadResult read = ReadObjText(object, c.Text, kNoMaterialName);
    ASSERT_TRUE(read) << read.Message;
    ASSERT_EQ(object.Parts.size(), 1u);
    // Guards the index below: a missing face should end this case, not read past the vector.
    ASSERT_LT(c.Face, object.Parts[0].Faces.size());
    const TObjFace& face = object.Parts[0].Faces[c.Face];
    for (int k = 0; k < 3; ++k) {
        // Allows a few units in the last place.
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_DOUBLE_EQ(face.Pos[k][i], c.Pos[k][i]) << "corner " << k << " axis " << i;
        for (std::size_t i = 0; i < 2; ++i)
            EXPECT_DOUBLE_EQ(face.Map[k][i], c.Map[k][i]) << "corner " << k << " uv " << i;
    }
    // The reader leaves the normals to the smoothing.
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(face.Normal[k], (TDbl3D{0, 0, 0}));
    EXPECT_EQ(face.FaceNormal, (TDbl3D{0, 0, 0}));
}

INSTANTIATE_TEST_SUITE_P(ObjReaderTest, ObjFaceTest, testing::ValuesIn(FaceCases()));

TEST(ObjReaderTest, ProblemNamesTheLine)
{
    const struct {
        std::string Text;
        std::string Expected;
        std::size_t Line;
    } cases[] = {
        {"v 1 2 3\n\nv 1 2\n", "line 3: a position needs three numbers", 3},
        {"v 1 2 3\r\rvt 1\n", "line 3: a texture coordinate needs two numbers", 3},
        {"vt 0 0\nusemtl m\nf 1/1 2/1 3\n",
         "line 3: face corner \"3\" has no \"/\" and so no texture coordinate; open it with Layout: Make New "
         "(texora-cli: --layout auto)",
         3},
        {"vt 0 0\nf 1 2 3\nv 1\n", "line 2:", 2}, // the first failing line in file order
        {"v 1 2 3\r\nvn 0 1\r\n", "line 2: a normal needs three numbers", 2},
    };
    for (const auto& c : cases) {
        TOBJStates object;
        const TReadResult read = ReadObjText(object, c.Text, kNoMaterialName);
        EXPECT_FALSE(read);
        EXPECT_EQ(read.Message.rfind(c.Expected, 0), 0u) << read.Message;
        EXPECT_EQ(read.Line, c.Line) << read.Message;
    }
}

// Entry numbers start at 0 while OBJ indices start at 1, so the quad "1 2 3 4" becomes the
// triangles 0 1 2 and 0 2 3. In the second case "x" is no integer, counts as index 1 and so names
// entry 0, while 9 and 0 name no position. In the third, index 2 names nothing at the first face,
// since only one position stands above it, and entry 1 at the second.
TEST(ObjReaderTest, EntriesNameEachCornersPosition)
{
    const std::uint32_t none = 5; // the five positions read, standing for an index that names none
    const struct {
        const char* Name;
        std::string Text;
        std::vector<std::vector<std::uint32_t>> Parts;
    } cases[] = {
        {"fan of a quad", kQuad + "v 2 2 2\nf 1/1 2/1 3/1 4/1\n", {{0, 1, 2, 0, 2, 3}}},
        {"negative and unknown indices", kQuad + "v 2 2 2\nf -1/1 9/1 0/1 x/1\n", {{4, none, none, 4, none, 0}}},
        {"an index counts only the entries above it",
         "vt 0 0\nv 0 0 0\nf 1/1 2/1 -1/1\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 2 2\nf 1/1 2/1 -1/1\n",
         {{0, none, 0, 0, 1, 4}}},
        {"parts by material, in their order",
         kQuad + "v 2 2 2\nusemtl b\nf 1/1 2/1 3/1\nusemtl a\nf 4/1 5/1 1/1\nusemtl B\nf 3/1 2/1 1/1\n",
         {{0, 1, 2, 2, 1, 0}, {3, 4, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TOBJStates object;
        TCornerEntries entries;
        ASSERT_TRUE(ReadObjText(object, c.Text, kNoMaterialName, {}, true, &entries));
        // Five positions and one more entry for the indices that name none.
        EXPECT_EQ(entries.EntryCount, 6u);
        EXPECT_EQ(entries.Parts, c.Parts);
        // Corners of one entry hold that entry's position.
        ASSERT_EQ(entries.Parts.size(), object.Parts.size());
        // Bounded by both lengths, since entries and faces come from separate containers and a
        // mismatch must not read past either.
        for (std::size_t p = 0; p < object.Parts.size(); ++p)
            for (std::size_t k = 0; k < entries.Parts[p].size() && k < 3 * object.Parts[p].Faces.size(); ++k)
                if (entries.Parts[p][k] == none) {
                    EXPECT_EQ(object.Parts[p].Faces[k / 3].Pos[k % 3], (TDbl3D{0, 0, 0})) << "corner " << k;
                }
    }
    // A failed read leaves the entries as they were.
    TOBJStates object;
    TCornerEntries entries;
    // A marker value: a reader that cleared or filled the entries before finding the fault would
    // lose it.
    entries.EntryCount = 7;
    EXPECT_FALSE(ReadObjText(object, kQuad + "f 1 2 3\n", kNoMaterialName, {}, true, &entries));
    EXPECT_EQ(entries.EntryCount, 7u);
    EXPECT_TRUE(entries.Parts.empty());
}

TEST(ObjReaderTest, FailureLeavesTheObjectAsItWas)
{
    TOBJStates object;
    ASSERT_TRUE(ReadObjText(object, kQuad + "usemtl keep\nf 1/1 2/1 3/1\n", kNoMaterialName));
    const std::vector<PartCount> before = Shape(object);
    // The bad line follows a new material and a valid face, so a reader that wrote into the object
    // as it went would already have changed it.
    EXPECT_FALSE(ReadObjText(object, kQuad + "usemtl other\nf 1/1 2/1 3/1\nf 1 2 3\n", kNoMaterialName));
    EXPECT_EQ(Shape(object), before);
    // Success replaces what was there.
    EXPECT_TRUE(ReadObjText(object, kQuad + "f 1/1 2/1 3/1 4/1\n", kNoMaterialName));
    // The part "keep" is gone: a second read does not add to the first.
    EXPECT_EQ(Shape(object), (std::vector<PartCount>{{kNoMaterialName, 2}}));
}

// Every prefix of a real file: no crash, no read outside the text, and the faces of the
// prefixes that are read never fall as the prefix grows.
TEST(ObjReaderCorpus, EveryTruncatedPrefix)
{
    TEXORA_SKIP_WITHOUT_CORPUS();
    const std::vector<std::uint8_t> bytes = LoadBytes(CorpusPath("mesh/obj/blender/blender_pentagonal_prism.obj"));
    // Carried from one prefix to the next, so the comparison needs the prefixes in growing order,
    // with the whole file last.
    std::size_t lastFaces = 0;
    int failures = 0;
    // A fatal assertion leaves only this lambda, not the test, which is why HasFatalFailure is
    // asked after the calls.
    const auto check = [&](std::span<const std::uint8_t> prefix) {
        TOBJStates object;
        const TReadResult result = ReadObjText(object, AsText(prefix), kNoMaterialName);
        if (!result) {
            // A cut can only leave a line short: the message names it.
            ASSERT_GT(result.Line, 0u) << prefix.size();
            ASSERT_EQ(result.Message.rfind("line " + std::to_string(result.Line) + ": ", 0), 0u) << result.Message;
            ++failures;
            return;
        }
        ExpectConsistent(object);
        const std::size_t faces = FaceCount(object);
        // Only prefixes that were read are compared; a failed one returns above and leaves
        // lastFaces alone.
        EXPECT_GE(faces, lastFaces) << prefix.size();
        lastFaces = faces;
    };
    ForEachPrefix(bytes, check);
    if (HasFatalFailure())
        return;
    // The whole file too, copied so that its buffer ends where the text does.
    check(std::vector<std::uint8_t>(bytes));
    if (HasFatalFailure())
        return;
    // A pentagonal prism has five quads of two triangles and two pentagons of three: 10 + 6 = 16.
    EXPECT_EQ(lastFaces, 16u);
    // Lines cut in a "v ", "vt" or "vn" line, or after a corner's number, fail.
    EXPECT_GT(failures, 0);
}

// ---------------------------------------------------------------------------------------------
// Files.

TEST(ObjReaderTest, FixtureTabsAndNegativeIndices)
{
    TOBJStates object;
    const TReadResult read = LoadObjFile(object, TestDataPath("obj/tabs_negative_indices.obj"));
    ASSERT_TRUE(read) << read.Message;
    // Fatal, since the two faces are indexed next.
    ASSERT_EQ(Shape(object), (std::vector<PartCount>{{"Paint", 2}}));
    const TObjFace& a = object.Parts[0].Faces[0];
    const TObjFace& b = object.Parts[0].Faces[1];
    EXPECT_EQ(a.Pos[0], (TDbl3D{0, 0, 0}));
    EXPECT_EQ(a.Pos[1], (TDbl3D{2, 0, 0}));
    EXPECT_EQ(a.Pos[2], (TDbl3D{0, 4, 0}));
    EXPECT_EQ(a.Map[0], (TDbl2D{0.25, 0.25}));
    EXPECT_EQ(a.Map[1], (TDbl2D{0.5, 0.5}));
    EXPECT_EQ(a.Map[2], (TDbl2D{1, 1}));
    EXPECT_EQ(b.Pos[0], (TDbl3D{0, 4, 0}));
    EXPECT_EQ(b.Map[0], (TDbl2D{0.25, 0.25})); // 3//1: the empty field is texture coordinate 1
    EXPECT_EQ(b.Map[1], (TDbl2D{1, 1}));
    EXPECT_EQ(b.Map[2], (TDbl2D{0.5, 0.5}));
}

TEST(ObjReaderTest, FixtureMaterialCase)
{
    TOBJStates object;
    const TReadResult read = LoadObjFile(object, TestDataPath("obj/material_case.obj"));
    ASSERT_TRUE(read) << read.Message;
    ASSERT_EQ(Shape(object), (std::vector<PartCount>{{"Wood", 3}, {"Stone", 2}}));
    // The face before the first usemtl comes first in Wood; then Wood's own two faces.
    EXPECT_EQ(object.Parts[0].Faces[0].Pos[2], (TDbl3D{1, 1, 0}));
    EXPECT_EQ(object.Parts[0].Faces[1].Pos[2], (TDbl3D{0, 1, 0}));
    EXPECT_EQ(object.Parts[0].Faces[2].Pos[0], (TDbl3D{0, 1, 0}));
    // Stone's second face must be there too, which shows that faces are gathered by material.
    EXPECT_EQ(object.Parts[1].Faces[1].Pos[2], (TDbl3D{0, 0, 0}));
}

TEST(ObjReaderTest, PartWithoutMaterialIsNamedAfterTheFile)
{
    const std::string dir = MakeTempDir("obj-name");
    // Only the last extension is removed, whatever its case, so "two.dots.OBJ" keeps its first dot
    // and ".obj" leaves an empty name.
    const struct {
        std::string File;
        std::string Part;
    } cases[] = {
        {"plain.obj", "plain"},
        {"two.dots.OBJ", "two.dots"},
        {".obj", ""},
    };
    for (const auto& c : cases) {
        const std::string path = dir + "/" + c.File;
        Touch(path, kQuad + "f 1/1 2/1 3/1\n");
        TOBJStates object;
        const TReadResult read = LoadObjFile(object, path);
        ASSERT_TRUE(read) << read.Message;
        EXPECT_EQ(Shape(object), (std::vector<PartCount>{{c.Part, 1}})) << c.File;
    }
}

TEST(ObjReaderTest, UnreadableFileFailsNamingIt)
{
    const std::string dir = MakeTempDir("obj-missing");
    // The second path is the directory itself: it exists but has no text to read, and must fail
    // like the missing file.
    for (const std::string& path : {dir + "/missing.obj", dir}) {
        TOBJStates object;
        const TReadResult read = LoadObjFile(object, path);
        EXPECT_FALSE(read) << path;
        EXPECT_EQ(read.Message.rfind(path + ": ", 0), 0u) << read.Message;
        // Lines count from 1, so 0 says that the failure belongs to no line.
        EXPECT_EQ(read.Line, 0u);
    }
}

// ---------------------------------------------------------------------------------------------
// The shared corpus, as its manifest describes each file.

std::string Stem(const std::string& path)
{
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is taken
    // as the name.
    const std::string name = path.substr(path.find_last_of('/') + 1);
    // Cuts at the last dot, so "a/two.dots.obj" gives "two.dots". A name without a dot stays
    // whole.
    return name.substr(0, name.find_last_of('.'));
}

// What the manifest's facts say the reader must make of a file that is read: the case-merged
// materials in order (or the file's own name when there are none), with the faces counted per
// material; faces before the first usemtl ("") belong to the first part.
std::vector<PartCount> ExpectedParts(const TJson& entry)
{
    const TJson& facts = entry["facts"];
    std::vector<PartCount> parts;
    // Each material starts with 0 faces, so one that has none still appears as an expected part.
    for (const TJson& name : facts["materials_case_insensitive_first_appearance_order"].Items)
        parts.push_back({name.Text, 0});
    // Also keeps the list from being empty, so that begin() below points to a part.
    if (parts.empty())
        parts.push_back({Stem(entry["path"].Text), 0});
    for (const TJson& pair : facts["triangles_per_material_case_insensitive"].Items) {
        const std::string& name = pair.Items.at(0).Text;
        const int faces = int(pair.Items.at(1).Number);
        // Stays at the first part when the name is empty, which is where faces without a material
        // go.
        auto it = parts.begin();
        if (!name.empty())
            it = std::find_if(parts.begin(), parts.end(), [&](const PartCount& p) { return p.Name == name; });
        // A contradiction inside the manifest, not a reader result. GoogleTest reports the
        // exception as a failure of the running test.
        if (it == parts.end())
            throw std::runtime_error("manifest: faces for an unlisted material " + name);
        // Adds instead of assigning, because the first part can get two counts: its own and that
        // of the faces before the first usemtl.
        it->Faces += faces;
    }
    return parts;
}

// Files whose outcome the manifest leaves to the reader's rules, and what those rules give.
// "read" here means: read as the facts describe.
const std::map<std::string, std::string> kRuledOutcome = {
    // No vn line, so the corners' normal fields name nothing; normals are not used and the
    // file has no usemtl, so it is one part named after the file.
    {"obj/tinyobjloader/catmark_torus_creases0.obj", "read"},
};

TEST(ObjReaderCorpus, EveryObjFileAsTheManifestSays)
{
    TEXORA_SKIP_WITHOUT_CORPUS();
    const TJson manifest = LoadJsonFile(CorpusPath("mesh/manifest.json"));
    int checked = 0;
    NullProgress progress;
    for (const TJson& entry : manifest["files"].Items) {
        if (entry["format"].Text != "obj")
            continue;
        const std::string& relative = entry["path"].Text;
        SCOPED_TRACE(relative);
        // A copy, because a ruling may replace it below.
        std::string expectation = entry["expectation"].Text;
        // The manifest's third kind of file is an edge case whose outcome our rules decide.
        if (expectation != "read" && expectation != "error-by-design") {
            const auto ruled = kRuledOutcome.find(relative);
            // An edge case without an entry in kRuledOutcome stops the test, so a new one cannot
            // pass unnoticed.
            ASSERT_NE(ruled, kRuledOutcome.end()) << "decide what the reader's rules make of this file";
            expectation = ruled->second;
        }
        ASSERT_TRUE(expectation == "read" || expectation == "error-by-design") << expectation;

        const std::string path = CorpusPath("mesh/" + relative);
        TOBJStates object;
        const TReadResult result = LoadObjFile(object, path);
        TOBJStates loaded;
        // The same file goes through the general loader as well, which has to agree with the
        // direct read: the same parts on success, the default sphere on failure.
        const TLoadReport report = LoadObject(loaded, path, progress);
        if (expectation == "read") {
            ASSERT_TRUE(result) << result.Message;
            ExpectConsistent(object);
            EXPECT_EQ(Shape(object), ExpectedParts(entry));
            EXPECT_EQ(FaceCount(object), std::size_t(entry["facts"]["triangles_after_fan_triangulation"].Number));
            EXPECT_FALSE(report.DefaultSphere) << report.Read.Message;
            EXPECT_EQ(Shape(loaded), Shape(object));
        } else {
            EXPECT_FALSE(result);
            EXPECT_EQ(result.Message.rfind(path + ": ", 0), 0u) << result.Message;
            EXPECT_TRUE(report.DefaultSphere);
            // The fallback must not hide the cause, so the report carries the message of the
            // direct read.
            EXPECT_EQ(report.Read.Message, result.Message);
            // The sphere replaces the object after a failed load, so nothing of the bad file
            // remains among its parts.
            EXPECT_EQ(Shape(loaded), (std::vector<PartCount>{{"Sphere", 2048}}));
        }
        ++checked;
    }
    // Guards against an empty pass: if the manifest listed no "obj" entries, the loop would check
    // nothing and still succeed.
    EXPECT_GE(checked, 12);
}

} // namespace
