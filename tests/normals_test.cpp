/*
 * Smoothing is checked against a slow reference that compares every corner with every corner of
 * its part. A test builds a mesh, copies it, smooths one copy with ReferenceSmoothNormals and the
 * other with ComputeSmoothNormals, then compares the raw bytes of the faces and the recorded
 * progress calls. Smaller tests pin single rules with hand-made triangles: the direction of face
 * normals, the tolerance, part borders and degenerate faces. Both functions change the mesh in
 * place, so the copy has to be taken before either runs.
 */
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "object/normals.h"
#include "object/object_loader.h"
#include "object/sculpt_map.h"
#include "test_support.h"

namespace {

// Keeps the progress calls of one run so that two runs can be compared. Maximum starts at -1
// because 0 is a real value: a mesh without parts must report 0, which would otherwise look like
// no call at all.
class RecordingProgress final : public ProgressReporter {
public:
    void SetMaximum(int maximum) override { Maximum = maximum; }
    void SetPosition(int position) override
    {
        position_ = position;
        // Repeats are kept, so comparing two lists checks the order and number of the calls, not
        // just where they end.
        Positions.push_back(position);
    }
    int Position() const override { return position_; }
    void ProcessMessages() override { ++Pumps; }

    int Maximum = -1;
    std::vector<int> Positions;
    int Pumps = 0;

private:
    int position_ = 0;
};

// The full comparison of every corner with every corner of its part, written plainly: the result
// the fast smoothing must reproduce bit for bit, progress steps included.
void ReferenceSmoothNormals(TOBJStates& object, RecordingProgress& progress)
{
    // The sums below read FaceNormal of the whole part, so this has to run first.
    ComputeFaceNormals(object);
    progress.SetMaximum(int(object.Parts.size()) * 20);
    progress.SetPosition(0);
    for (std::size_t p = 0; p < object.Parts.size(); ++p) {
        TOBJState& part = object.Parts[p];
        const std::size_t n = part.Faces.size();
        if (n == 0)
            continue;
        // With 45 faces the step is 2, and as q must exceed the threshold the first report comes
        // at q = 3: 3 / 45 * 20 = 1.33, rounded to 1. With 5 faces the division gives 0, so the
        // step is raised to 1 and the part reports 8, 12 and 16.
        std::size_t step = n / 20 == 0 ? 1 : n / 20;
        std::size_t threshold = step;
        for (std::size_t q = 0; q < n; ++q) {
            for (int k = 0; k < 3; ++k) {
                // Floating-point sums depend on the order of their terms, so these are added by
                // face and then by corner. Another order could change the last bits. A face with
                // two corners at this point is added twice.
                TDbl3D sum = {0, 0, 0};
                for (const TObjFace& f : part.Faces)
                    for (int c = 0; c < 3; ++c)
                        if (Coincide(f.Pos[c], part.Faces[q].Pos[k]))
                            for (int i = 0; i < 3; ++i)
                                sum[std::size_t(i)] += f.FaceNormal[std::size_t(i)];
                // Only Normal is written here and the sums read only Pos and FaceNormal, so a
                // corner done early cannot influence a later one.
                part.Faces[q].Normal[k] = NormalizeVector(sum);
            }
            if (q > threshold) {
                progress.SetPosition(int(p) * 20 + int(std::nearbyint(double(q) / double(n) * 20)));
                threshold += step;
            }
        }
    }
    progress.SetPosition(0);
    // Has to come last: degenerate faces take their FaceNormal from the corner normals just
    // computed, and filling it earlier would feed those values into the sums.
    FixDegenerateNormals(object);
}

// Compares bytes, not values: memcmp tells 0 from -0 and accepts NaNs of the same bits, which ==
// would reject. The size checks are fatal because the loops index both objects with the same
// numbers.
void ExpectSameBits(const TOBJStates& expected, const TOBJStates& actual)
{
    ASSERT_EQ(expected.Parts.size(), actual.Parts.size());
    for (std::size_t p = 0; p < expected.Parts.size(); ++p) {
        ASSERT_EQ(expected.Parts[p].Faces.size(), actual.Parts[p].Faces.size());
        for (std::size_t f = 0; f < expected.Parts[p].Faces.size(); ++f)
            ASSERT_EQ(0, std::memcmp(&expected.Parts[p].Faces[f], &actual.Parts[p].Faces[f], sizeof(TObjFace)))
                << "part " << p << " face " << f;
    }
}

// A grid surface whose shared corners are moved by offsets around the tolerance, so that some
// copies of a point coincide and others only nearly do, plus a few corners placed exactly on
// cell borders and non-finite ones.
TOBJStates JitteredMesh(unsigned seed, int parts)
{
    std::mt19937 random(seed);
    // Three of the ten entries are 0, so exact copies of a point stay common.
    const double offsets[] = {0, 0, 0, 0.4e-5, -0.6e-5, 1e-5, -1e-5, 1.2e-5, 2e-5, -2.5e-5};
    std::uniform_int_distribution<int> pick(0, 9);
    auto jitter = [&](TDbl3D p) {
        for (double& v : p)
            v += offsets[pick(random)];
        return p;
    };
    TOBJStates object;
    for (int p = 0; p < parts; ++p) {
        std::vector<TObjFace> faces;
        const int n = 12;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                // Coordinates on multiples of the tolerance land on cell borders.
                auto at = [&](int a, int b) { return TDbl3D{a * 2e-5 * 3, b * 1e-5 * 7, std::sin(a * 0.3) * 1e-4}; };
                // Neighbouring grid points are 6e-5 apart in x or 7e-5 in y, and jitter brings two
                // of them closer by at most 4.5e-5. At least 1.5e-5 remains, more than the
                // tolerance, so among the grid corners only copies of the same point can coincide.
                faces.push_back(Face(jitter(at(i, j)), jitter(at(i + 1, j)), jitter(at(i + 1, j + 1))));
                faces.push_back(Face(jitter(at(i + 1, j + 1)), jitter(at(i, j + 1)), jitter(at(i, j))));
            }
        // Lies on the first grid point as it is before its jitter. With the two faces below, a
        // part has 2 * 12 * 12 + 3 = 291 faces.
        faces.push_back(Face({0, 0, 0}, {0, 0, 0}, {0, 0, 0}));
        faces.push_back(Face({NAN, 0, 0}, {1, 0, 0}, {0, 1, 0}));
        faces.push_back(Face({INFINITY, 0, 0}, {0, 0, 0}, {0, 1e-5, 0}));
        std::string name = "p";
        name += std::to_string(p); // not "p" + ...: GCC 12 warns falsely about it
        // Braced initializers are evaluated left to right, so the size is read before the vector
        // is moved from.
        object.Parts.push_back({name, std::int32_t(faces.size()), std::move(faces)});
    }
    // The mesh ends in a part without faces, so JitteredMesh(7, 3) has four parts.
    object.Parts.push_back({"empty", 0, {}});
    object.Count = std::int32_t(object.Parts.size());
    return object;
}

} // namespace

TEST(FaceNormals, PointIntoTheObjectForCounterClockwiseFaces)
{
    TOBJStates object = OnePart({Face({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), Face({0, 0, 0}, {0, 0, 0}, {0, 1, 0})});
    ComputeFaceNormals(object);
    // Seen from +z the corners run counter-clockwise, so the right-hand rule gives (0, 0, 1) and
    // the stored normal is its opposite. The second face has two equal corners and must give
    // zeros, not the NaN of a division by zero length.
    EXPECT_EQ(object.Parts[0].Faces[0].FaceNormal, (TDbl3D{0, 0, -1}));
    EXPECT_EQ(object.Parts[0].Faces[1].FaceNormal, (TDbl3D{0, 0, 0}));
}

TEST(SmoothNormals, MatchesTheFullComparisonBitForBit)
{
    struct Case {
        const char* name;
        TOBJStates object;
    };
    const TOBJStates sphere = DefaultSphere();
    std::vector<Case> cases;
    cases.push_back({"jittered one part", JitteredMesh(1, 1)});
    cases.push_back({"jittered three parts", JitteredMesh(7, 3)});
    cases.push_back({"default sphere", sphere});
    for (Case& c : cases) {
        TOBJStates expected = c.object;
        RecordingProgress expectedProgress;
        ReferenceSmoothNormals(expected, expectedProgress);
        RecordingProgress progress;
        ComputeSmoothNormals(c.object, progress);
        SCOPED_TRACE(c.name);
        ExpectSameBits(expected, c.object);
        EXPECT_EQ(expectedProgress.Maximum, progress.Maximum);
        EXPECT_EQ(expectedProgress.Positions, progress.Positions);
        // Checked only for the run under test, one pump for each position set, because the
        // reference does not pump.
        EXPECT_EQ(progress.Pumps, int(progress.Positions.size()));
    }
}

// Entries as a reader would give them: one per run of identical position bits in the part, in
// order of first use, split in two by the corner's parity when split (several entries of the
// same bits, as duplicate "v" lines give).
TCornerEntries EntriesByBits(const TOBJStates& object, bool split)
{
    TCornerEntries entries;
    // One map serves the whole object, so a position met in two parts keeps its number.
    std::map<std::array<std::uint64_t, 3>, std::uint32_t> ids;
    for (const TOBJState& part : object.Parts) {
        std::vector<std::uint32_t>& corners = entries.Parts.emplace_back();
        for (std::size_t c = 0; c < part.Faces.size() * 3; ++c) {
            const TDbl3D& p = part.Faces[c / 3].Pos[c % 3];
            // The key is the bits, not the doubles: NaN would break the ordering of the map, and 0
            // and -0 would fall together although their bits differ.
            std::array<std::uint64_t, 3> bits;
            std::memcpy(bits.data(), &p, sizeof p);
            const std::uint32_t id = ids.try_emplace(bits, std::uint32_t(ids.size())).first->second;
            // When split, position 3 becomes entry 6 at even corners and entry 7 at odd ones.
            corners.push_back(split ? 2 * id + std::uint32_t(c % 2) : id);
        }
    }
    // Large enough for both forms: n positions give numbers up to 2n - 1 when split, and up to n -
    // 1 otherwise.
    entries.EntryCount = 2 * std::uint32_t(ids.size());
    return entries;
}

TEST(SmoothNormals, CornerEntriesChangeNoBit)
{
    struct Case {
        const char* name;
        TCornerEntries (*entries)(const TOBJStates&);
    };
    const Case cases[] = {
        {"one entry per position", [](const TOBJStates& o) { return EntriesByBits(o, false); }},
        {"several entries per position", [](const TOBJStates& o) { return EntriesByBits(o, true); }},
        // Entries that break their promise are not used.
        {"every corner one entry",
         [](const TOBJStates& o) {
             TCornerEntries e = EntriesByBits(o, false);
             for (std::vector<std::uint32_t>& part : e.Parts)
                 std::fill(part.begin(), part.end(), 0u);
             return e;
         }},
        {"an entry beyond the count",
         [](const TOBJStates& o) {
             TCornerEntries e = EntriesByBits(o, false);
             // Valid numbers end at EntryCount - 1, so this is the first one out of range.
             e.Parts[0].back() = e.EntryCount;
             return e;
         }},
        {"a part without entries",
         [](const TOBJStates& o) {
             TCornerEntries e = EntriesByBits(o, false);
             e.Parts[1].clear();
             return e;
         }},
        {"entries for fewer parts",
         [](const TOBJStates& o) {
             TCornerEntries e = EntriesByBits(o, false);
             // The last part of these meshes is the empty one, so the lists that remain are right
             // and only their number is wrong.
             e.Parts.pop_back();
             return e;
         }},
    };
    // Large enough for the partitions on four threads.
    TOBJStates large = JitteredMesh(3, 2);
    // Each pass reads n once and doubles the part, so 291 faces become 291 * 32 = 9312. Pass 0
    // moves nothing and adds plain duplicates.
    for (int copy = 0; copy < 5; ++copy)
        for (std::size_t f = 0, n = large.Parts[0].Faces.size(); f < n; ++f) {
            TObjFace face = large.Parts[0].Faces[f];
            for (TDbl3D& p : face.Pos)
                p[2] += 0.5 * copy;
            large.Parts[0].Faces.push_back(face);
        }
    // Exact copies of faces: corners of the same bits far apart in corner order.
    const std::vector<TObjFace> head(large.Parts[0].Faces.begin(), large.Parts[0].Faces.begin() + 300);
    // Inserts from the separate copy, since insert must not be given iterators into the vector it
    // grows. This adds 12 * 300 = 3600 faces, 12912 in all.
    for (int i = 0; i < 12; ++i)
        large.Parts[0].Faces.insert(large.Parts[0].Faces.end(), head.begin(), head.end());
    large.Parts[0].Count = std::int32_t(large.Parts[0].Faces.size());
    ASSERT_GT(large.Parts[0].Faces.size(), 4096u);
    TThreadPool pool(4);
    for (const TOBJStates& mesh : {JitteredMesh(7, 3), large}) {
        TOBJStates expected = mesh;
        NullProgress progress;
        ComputeSmoothNormals(expected, progress);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const TCornerEntries entries = c.entries(mesh);
            for (TParallel parallel : {TParallel(), TParallel(pool)}) {
                TOBJStates object = mesh;
                ComputeSmoothNormals(object, progress, parallel, &entries);
                ExpectSameBits(expected, object);
            }
        }
    }
}

TEST(SmoothNormals, ToleranceIsPerAxisAndInclusive)
{
    // Three faces meeting near the origin: the second within 1e-5 on every axis, the third 2e-5
    // away on one axis only.
    const TDbl3D a = {0, 0, 0};
    // The first corner of the second face is exactly 1e-5 from a on each axis but about 1.73e-5 in
    // a straight line. It joins the sum only if the tolerance is taken per axis and includes its
    // limit.
    TOBJStates object = OnePart({
        Face(a, {1, 0, 0}, {0, 1, 0}),
        Face({1e-5, -1e-5, 1e-5}, {1e-5, 0, 1}, {1, -1e-5, 1e-5}),
        Face({0, 2e-5, 0}, {0, 1, 1}, {-1, 0, 0}),
    });
    NullProgress progress;
    ComputeSmoothNormals(object, progress);
    const auto& f = object.Parts[0].Faces;
    TDbl3D expected = NormalizeVector({f[0].FaceNormal[0] + f[1].FaceNormal[0], f[0].FaceNormal[1] + f[1].FaceNormal[1],
                                       f[0].FaceNormal[2] + f[1].FaceNormal[2]});
    EXPECT_EQ(f[0].Normal[0], expected);
    EXPECT_EQ(f[1].Normal[0], expected);
    EXPECT_EQ(f[2].Normal[0], NormalizeVector(f[2].FaceNormal));
}

TEST(SmoothNormals, DoesNotCrossPartBorders)
{
    TOBJStates object = OnePart({Face({0, 0, 0}, {1, 0, 0}, {0, 1, 0})});
    object.Parts.push_back({"other", 1, {Face({0, 0, 0}, {0, 0, 1}, {1, 0, 0})}});
    object.Count = 2;
    NullProgress progress;
    ComputeSmoothNormals(object, progress);
    // The two face normals at the shared origin are (0, 0, -1) and (0, -1, 0), so mixing the parts
    // would give a slanted normal in both.
    EXPECT_EQ(object.Parts[0].Faces[0].Normal[0], object.Parts[0].Faces[0].FaceNormal);
    EXPECT_EQ(object.Parts[1].Faces[0].Normal[0], object.Parts[1].Faces[0].FaceNormal);
}

TEST(SmoothNormals, DegenerateFacesTakeTheirCornerNormals)
{
    // Face 0 has all corners at one point, face 1 two corners at (1, 0, 0), face 2 P2 == P0.
    TOBJStates object = OnePart({
        Face({0, 0, 0}, {0, 0, 0}, {0, 0, 0}),
        Face({1, 0, 0}, {1, 0, 0}, {0, 1, 0}),
        Face({0, 0, 0}, {1, 0, 0}, {0, 1, 0}),
        Face({0, 0, 1}, {1, 0, 1}, {0, 0, 1}),
    });
    NullProgress progress;
    ComputeSmoothNormals(object, progress);
    const auto& f = object.Parts[0].Faces;
    // Only face 2 is a real triangle, so every normal at the origin is its face normal.
    EXPECT_EQ(f[0].FaceNormal, f[0].Normal[0]);
    EXPECT_EQ(f[0].FaceNormal, (TDbl3D{0, 0, -1}));
    auto half = [](const TDbl3D& a, const TDbl3D& b) {
        return TDbl3D{(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2};
    };
    // Two coinciding corners share one normal, so the average takes one of them and the odd
    // corner: 0 and 2 here, 0 and 1 where P2 == P0.
    EXPECT_EQ(f[1].FaceNormal, half(f[1].Normal[0], f[1].Normal[2]));
    EXPECT_EQ(f[3].FaceNormal, half(f[3].Normal[0], f[3].Normal[1]));
    // A point touched only by degenerate faces gets the zero vector.
    EXPECT_EQ(f[3].Normal[0], (TDbl3D{0, 0, 0}));
}

TEST(SmoothNormals, ProgressCountsTwentyPerPart)
{
    struct Case {
        std::vector<int> faceCounts;
        int maximum;
    };
    // The last case mixes a part smaller than 20 faces, an empty one and a larger one, so the 45
    // faces report from 40 upwards: the empty part still takes its 20.
    const Case cases[] = {{{}, 0}, {{0}, 20}, {{5, 0, 45}, 60}};
    for (const Case& c : cases) {
        TOBJStates object;
        for (int n : c.faceCounts) {
            std::vector<TObjFace> faces;
            for (int i = 0; i < n; ++i)
                faces.push_back(Face({double(i), 0, 0}, {double(i) + 1, 0, 0}, {double(i), 1, 0}));
            object.Parts.push_back({"p", n, faces});
        }
        object.Count = std::int32_t(object.Parts.size());
        TOBJStates expected = object;
        RecordingProgress expectedProgress, progress;
        ReferenceSmoothNormals(expected, expectedProgress);
        ComputeSmoothNormals(object, progress);
        EXPECT_EQ(progress.Maximum, c.maximum);
        EXPECT_EQ(progress.Positions, expectedProgress.Positions);
        EXPECT_EQ(progress.Positions.back(), 0);
        ExpectSameBits(expected, object);
    }
}
