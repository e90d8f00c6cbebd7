#include "object/normals.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

TDbl3D Sub(const TDbl3D& a, const TDbl3D& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

TDbl3D Half(const TDbl3D& a, const TDbl3D& b) { return {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2}; }

// Open-addressing hash table from a 64-bit key to a dense index; keys are compared in full by
// the caller through the equal callback, so collisions of the hash are harmless.
class IndexTable {
public:
    explicit IndexTable(std::size_t expected)
    {
        std::size_t size = 16;
        while (size < expected * 2)
            size *= 2;
        slots_.assign(size, kEmpty);
        mask_ = size - 1;
    }

    // The index stored for a key equal to the probe, or the index that insert() returns.
    template <class Equal, class Insert> std::uint32_t FindOrInsert(std::uint64_t hash, Equal&& equal, Insert&& insert)
    {
        std::size_t i = Mix(hash) & mask_;
        while (slots_[i] != kEmpty) {
            if (equal(slots_[i]))
                return slots_[i];
            i = (i + 1) & mask_;
        }
        slots_[i] = insert();
        return slots_[i];
    }

    template <class Equal> std::uint32_t Find(std::uint64_t hash, Equal&& equal) const
    {
        std::size_t i = Mix(hash) & mask_;
        while (slots_[i] != kEmpty) {
            if (equal(slots_[i]))
                return slots_[i];
            i = (i + 1) & mask_;
        }
        return kEmpty;
    }

    static constexpr std::uint32_t kEmpty = 0xffffffffu;

private:
    static std::size_t Mix(std::uint64_t h)
    {
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdULL;
        h ^= h >> 33;
        h *= 0xc4ceb9fe1a85ec53ULL;
        h ^= h >> 33;
        return std::size_t(h);
    }

    std::vector<std::uint32_t> slots_;
    std::size_t mask_ = 0;
};

std::uint64_t Bits(double d)
{
    std::uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    return u;
}

// Cells are ten times the tolerance wide, so the points that coincide with p lie in the one or
// two cells per axis that [p - tolerance, p + tolerance] touches (widened a little against
// rounding), and most points need to look into one cell only.
constexpr double kCellSize = 10 * kCoincideTolerance;
constexpr double kCellReach = kCoincideTolerance * 1.0625;

std::int64_t CellOf(double p)
{
    double c = std::floor(p / kCellSize);
    // Huge and non-finite coordinates share the outermost cells; the exact test still decides.
    if (!(c > -4e18))
        return c != c ? 0 : std::int64_t(-4e18);
    if (!(c < 4e18))
        return std::int64_t(4e18);
    return std::int64_t(c);
}

struct Cell {
    std::int64_t X, Y, Z;
    bool operator==(const Cell&) const = default;
};

std::uint64_t HashCell(const Cell& c)
{
    return std::uint64_t(c.X) * 0x9e3779b97f4a7c15ULL ^ std::uint64_t(c.Y) * 0xbf58476d1ce4e5b9ULL ^
           std::uint64_t(c.Z) * 0x94d049bb133111ebULL;
}

// Smooth normals of one part. Corners with the same bits share one distinct position (and so
// the same set of coinciding corners); each distinct position finds its neighbours through a
// grid of cells, and sums the face normals of their corners in ascending corner order, the
// order of the full comparison. The cells are dealt out to partitions by their hash, each
// partition with its own tables built by one thread, so the tables are made side by side; a sum
// looks into whichever partitions hold the neighbouring cells. What a sum adds up, and in which
// order, does not depend on the partitions.
class PartSmoother {
public:
    // entries, when given, holds the entry of each corner of the part and firstOf one slot per
    // entry, all kNone, as it is left again on return.
    PartSmoother(const TOBJState& part, TParallel parallel, const std::vector<std::uint32_t>* entries,
                 std::vector<std::uint32_t>& firstOf)
        : part_(part)
    {
        const std::size_t cornerCount = part.Faces.size() * 3;
        // A small part is done at once on the calling thread: waking the workers costs more.
        const bool small = part.Faces.size() < 4096;
        const int partitionCount = parallel.Threads() == 1 || small ? 1 : std::min(64, 2 * parallel.Threads());
        partitions_.resize(std::size_t(partitionCount));
        partitionOf_.resize(cornerCount);
        distinctOf_.resize(cornerCount);
        parallel.Rows(
            int(part.Faces.size()),
            [&](int first, int last) {
                for (std::size_t corner = std::size_t(first) * 3; corner < std::size_t(last) * 3; ++corner)
                    partitionOf_[corner] = PartitionOf(CellAt(CornerPos(corner)));
            },
            4096);
        faceNormals_.resize(part.Faces.size());
        parallel.Rows(
            int(part.Faces.size()),
            [&](int first, int last) {
                for (int j = first; j < last; ++j)
                    faceNormals_[std::size_t(j)] = part.Faces[std::size_t(j)].FaceNormal;
            },
            4096);
        const bool byEntries = entries && entries->size() == cornerCount && DistinctByEntries(*entries, firstOf);
        parallel.For(partitionCount, [&](int t) { BuildPartition(std::uint8_t(t), byEntries); });
    }

    // Every distinct position's sum, the partitions side by side.
    void SumAll(TParallel parallel)
    {
        parallel.For(int(partitions_.size()), [&](int t) {
            TPartition& partition = partitions_[std::size_t(t)];
            std::vector<std::uint32_t> matches;
            partition.Smoothed.resize(partition.DistinctPos.size());
            for (std::size_t d = 0; d < partition.DistinctPos.size(); ++d)
                partition.Smoothed[d] = Sum(partition.DistinctPos[d], matches);
        });
    }

    const TDbl3D& Normal(std::size_t corner) const
    {
        return partitions_[partitionOf_[corner]].Smoothed[distinctOf_[corner]];
    }

private:
    struct TPartition {
        std::vector<TDbl3D> DistinctPos; // in order of first use within the partition
        std::vector<std::uint32_t> CornerStart, CornersOf;
        std::vector<Cell> Cells;
        IndexTable CellTable{0};
        std::vector<std::uint32_t> CellStart, DistinctInCell;
        std::vector<TDbl3D> Smoothed;
    };

    const TDbl3D& CornerPos(std::size_t corner) const { return part_.Faces[corner / 3].Pos[corner % 3]; }

    // The distinct positions of every partition and distinctOf_ from the corners' entries in one
    // pass over the corners, without hashing a position: false, with nothing made, when two
    // corners of one entry have positions of different bits (the hashing then decides). An
    // entry then stands for one distinct position; two entries may share its bits, which
    // changes no sum (a sum gathers every distinct position that coincides, and sorts).
    bool DistinctByEntries(const std::vector<std::uint32_t>& entries, std::vector<std::uint32_t>& firstOf)
    {
        bool same = true;
        std::size_t corner = 0;
        for (; corner < entries.size(); ++corner) {
            const std::uint32_t entry = entries[corner];
            if (entry >= firstOf.size()) {
                same = false;
                break;
            }
            const TDbl3D& p = CornerPos(corner);
            std::uint32_t& first = firstOf[entry];
            if (first == kNone) {
                first = std::uint32_t(corner);
                std::vector<TDbl3D>& distinct = partitions_[partitionOf_[corner]].DistinctPos;
                distinctOf_[corner] = std::uint32_t(distinct.size());
                distinct.push_back(p);
                continue;
            }
            const std::uint32_t d = distinctOf_[first];
            if (partitionOf_[first] != partitionOf_[corner] ||
                std::memcmp(&partitions_[partitionOf_[first]].DistinctPos[d], &p, sizeof p) != 0) {
                same = false;
                break;
            }
            distinctOf_[corner] = d;
        }
        for (std::size_t c = 0; c < corner; ++c)
            firstOf[entries[c]] = kNone;
        if (!same)
            for (TPartition& partition : partitions_)
                partition.DistinctPos.clear();
        return same;
    }

    static Cell CellAt(const TDbl3D& p) { return {CellOf(p[0]), CellOf(p[1]), CellOf(p[2])}; }

    std::uint8_t PartitionOf(const Cell& cell) const
    {
        // The high bits: the tables index by the low ones.
        return std::uint8_t((HashCell(cell) >> 40) % partitions_.size());
    }

    // The distinct positions of the partition's corners (ascending corner order), unless
    // byEntries made them already, and its cells.
    void BuildPartition(std::uint8_t t, bool byEntries)
    {
        TPartition& partition = partitions_[t];
        std::vector<std::uint32_t> corners;
        for (std::size_t corner = 0; corner < partitionOf_.size(); ++corner)
            if (partitionOf_[corner] == t)
                corners.push_back(std::uint32_t(corner));
        std::vector<std::uint32_t> distinctOfLocal(corners.size());
        if (byEntries) {
            for (std::size_t k = 0; k < corners.size(); ++k)
                distinctOfLocal[k] = distinctOf_[corners[k]];
        } else {
            IndexTable table(corners.size());
            for (std::size_t k = 0; k < corners.size(); ++k) {
                const TDbl3D& p = CornerPos(corners[k]);
                const std::uint64_t hash = Bits(p[0]) * 31 + Bits(p[1]) * 1000003 + Bits(p[2]);
                const std::uint32_t d = table.FindOrInsert(
                    hash, [&](std::uint32_t e) { return std::memcmp(&partition.DistinctPos[e], &p, sizeof p) == 0; },
                    [&] {
                        partition.DistinctPos.push_back(p);
                        return std::uint32_t(partition.DistinctPos.size() - 1);
                    });
                distinctOfLocal[k] = d;
                distinctOf_[corners[k]] = d;
            }
        }
        const std::size_t distinctCount = partition.DistinctPos.size();
        BuildLists(distinctOfLocal, distinctCount, partition.CornerStart, partition.CornersOf);
        // The lists hold positions in corners; they are to hold the corners themselves.
        for (std::uint32_t& k : partition.CornersOf)
            k = corners[k];

        std::vector<std::uint32_t> cellOf(distinctCount);
        partition.CellTable = IndexTable(distinctCount);
        for (std::size_t d = 0; d < distinctCount; ++d) {
            const Cell cell = CellAt(partition.DistinctPos[d]);
            cellOf[d] = partition.CellTable.FindOrInsert(
                HashCell(cell), [&](std::uint32_t c) { return partition.Cells[c] == cell; },
                [&] {
                    partition.Cells.push_back(cell);
                    return std::uint32_t(partition.Cells.size() - 1);
                });
        }
        BuildLists(cellOf, partition.Cells.size(), partition.CellStart, partition.DistinctInCell);
    }

    // Groups the items 0..n-1 by their group number, each group's items in ascending order.
    static void BuildLists(const std::vector<std::uint32_t>& groupOf, std::size_t groupCount,
                           std::vector<std::uint32_t>& start, std::vector<std::uint32_t>& items)
    {
        start.assign(groupCount + 1, 0);
        for (std::uint32_t g : groupOf)
            ++start[g + 1];
        for (std::size_t g = 0; g < groupCount; ++g)
            start[g + 1] += start[g];
        items.resize(groupOf.size());
        std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
        for (std::size_t i = 0; i < groupOf.size(); ++i)
            items[fill[groupOf[i]]++] = std::uint32_t(i);
    }

    TDbl3D Sum(const TDbl3D& p, std::vector<std::uint32_t>& matches) const
    {
        std::int64_t lo[3], hi[3];
        for (int axis = 0; axis < 3; ++axis) {
            lo[axis] = CellOf(p[axis] - kCellReach);
            hi[axis] = CellOf(p[axis] + kCellReach);
            // A coordinate that is not finite coincides with nothing, not even itself.
            if (!std::isfinite(p[axis]))
                hi[axis] = lo[axis] - 1;
        }
        matches.clear();
        // Each distinct position's corners are listed in ascending order: the sort is needed
        // only when the corners of several were gathered.
        int lists = 0;
        for (std::int64_t x = lo[0]; x <= hi[0]; ++x)
            for (std::int64_t y = lo[1]; y <= hi[1]; ++y)
                for (std::int64_t z = lo[2]; z <= hi[2]; ++z) {
                    const Cell cell{x, y, z};
                    const TPartition& partition = partitions_[PartitionOf(cell)];
                    const std::uint32_t c = partition.CellTable.Find(
                        HashCell(cell), [&](std::uint32_t k) { return partition.Cells[k] == cell; });
                    if (c == IndexTable::kEmpty)
                        continue;
                    for (std::uint32_t i = partition.CellStart[c]; i < partition.CellStart[c + 1]; ++i) {
                        const std::uint32_t other = partition.DistinctInCell[i];
                        if (!Coincide(partition.DistinctPos[other], p))
                            continue;
                        ++lists;
                        matches.insert(matches.end(), partition.CornersOf.begin() + partition.CornerStart[other],
                                       partition.CornersOf.begin() + partition.CornerStart[other + 1]);
                    }
                }
        if (lists > 1)
            std::sort(matches.begin(), matches.end());
        TDbl3D sum = {0.0, 0.0, 0.0};
        for (std::uint32_t corner : matches) {
            const TDbl3D& n = faceNormals_[corner / 3];
            sum[0] += n[0];
            sum[1] += n[1];
            sum[2] += n[2];
        }
        return NormalizeVector(sum);
    }

    static constexpr std::uint32_t kNone = 0xffffffffu;

    const TOBJState& part_;
    // The face normals side by side: the sums read them in an order of their own.
    std::vector<TDbl3D> faceNormals_;
    std::vector<TPartition> partitions_;
    std::vector<std::uint8_t> partitionOf_; // corner -> partition
    std::vector<std::uint32_t> distinctOf_; // corner -> distinct position within its partition
};

// fix(face) for every face of the part, ranges of faces over parallel's threads.
template <class Fix> void ForFaces(TOBJState& part, TParallel parallel, Fix&& fix)
{
    parallel.Rows(
        int(part.Faces.size()),
        [&](int first, int last) {
            for (int j = first; j < last; ++j)
                fix(part.Faces[std::size_t(j)]);
        },
        4096);
}

} // namespace

TDbl3D NormalizeVector(const TDbl3D& v)
{
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length > 0)
        return {v[0] / length, v[1] / length, v[2] / length};
    return {0.0, 0.0, 0.0};
}

void ComputeFaceNormals(TOBJStates& object, TParallel parallel)
{
    for (TOBJState& part : object.Parts)
        ForFaces(part, parallel, [](TObjFace& face) {
            const TDbl3D e1 = NormalizeVector(Sub(face.Pos[1], face.Pos[0]));
            const TDbl3D e2 = NormalizeVector(Sub(face.Pos[2], face.Pos[0]));
            const TDbl3D n = {e2[1] * e1[2] - e2[2] * e1[1], e2[2] * e1[0] - e2[0] * e1[2],
                              e2[0] * e1[1] - e2[1] * e1[0]};
            face.FaceNormal = NormalizeVector(n);
        });
}

void FixDegenerateNormals(TOBJStates& object, TParallel parallel)
{
    for (TOBJState& part : object.Parts)
        ForFaces(part, parallel, [](TObjFace& face) {
            const bool a = Coincide(face.Pos[0], face.Pos[1]);
            const bool b = Coincide(face.Pos[1], face.Pos[2]);
            const bool c = Coincide(face.Pos[2], face.Pos[0]);
            if (a && b)
                face.FaceNormal = face.Normal[0];
            else if (a || b)
                face.FaceNormal = Half(face.Normal[0], face.Normal[2]);
            else if (c)
                face.FaceNormal = Half(face.Normal[0], face.Normal[1]);
        });
}

void UpdateFaceNormals(TOBJStates& object, TParallel parallel)
{
    ComputeFaceNormals(object, parallel);
    FixDegenerateNormals(object, parallel);
}

void ComputeSmoothNormals(TOBJStates& object, ProgressReporter& progress, TParallel parallel,
                          const TCornerEntries* entries)
{
    std::vector<std::uint32_t> firstOf;
    if (entries && entries->Parts.size() == object.Parts.size())
        firstOf.assign(entries->EntryCount, 0xffffffffu);
    else
        entries = nullptr;
    ComputeFaceNormals(object, parallel);
    progress.SetMaximum(int(object.Parts.size()) * 20);
    progress.SetPosition(0);
    progress.ProcessMessages();
    for (std::size_t p = 0; p < object.Parts.size(); ++p) {
        TOBJState& part = object.Parts[p];
        const std::size_t n = part.Faces.size();
        if (n == 0)
            continue;
        // The smoother reads only positions and face normals, which this loop leaves alone.
        PartSmoother smoother(part, parallel, entries ? &entries->Parts[p] : nullptr, firstOf);
        smoother.SumAll(parallel);
        const std::size_t step = std::max<std::size_t>(n / 20, 1);
        std::size_t threshold = step;
        for (std::size_t q = 0; q < n; ++q) {
            for (std::size_t k = 0; k < 3; ++k)
                part.Faces[q].Normal[k] = smoother.Normal(q * 3 + k);
            if (q > threshold) {
                progress.SetPosition(int(p) * 20 + int(std::nearbyint(double(q) / double(n) * 20)));
                progress.ProcessMessages();
                threshold += step;
            }
        }
    }
    progress.SetPosition(0);
    progress.ProcessMessages();
    FixDegenerateNormals(object, parallel);
}
