#pragma once

#include <cstdint>
#include <vector>

#include "base/thread_pool.h"
#include "object/object_model.h"
#include "base/progress.h"

// The normal computations every loader ends with. All normals point into the object.

// The vector divided by its length, or the zero vector when the length is not above 0.
TDbl3D NormalizeVector(const TDbl3D& v);

// FaceNormal of every face: normalise(e2) x normalise(e1), normalised, with e1 = P1 - P0 and
// e2 = P2 - P0. A face with two coinciding corners gets the zero vector.
void ComputeFaceNormals(TOBJStates& object, TParallel parallel = {});

// Replaces FaceNormal of every face with coinciding corners by its corner normals: N0 when all
// three coincide, else (N0 + N2) / 2 when P0 = P1 or P1 = P2, else (N0 + N1) / 2 when P2 = P0.
void FixDegenerateNormals(TOBJStates& object, TParallel parallel = {});

// ComputeFaceNormals, then FixDegenerateNormals: for files that supply the corner normals.
void UpdateFaceNormals(TOBJStates& object, TParallel parallel = {});

// Where each corner's position was read from, as a reader that shares positions between faces
// knows it: Parts[p][3 * f + k] is the entry of corner k of face f of part p, below EntryCount.
// Corners of one entry have positions of the same bits; entries of the same bits are allowed.
struct TCornerEntries {
    std::vector<std::vector<std::uint32_t>> Parts;
    std::uint32_t EntryCount = 0;
};

// ComputeFaceNormals; then every corner normal becomes the normalised sum of the face normals of
// all corners of the same part that coincide with it (summed in face order, then corner order,
// a face counted once per touching corner); then FixDegenerateNormals. Parts never smooth across
// each other. Near-linear in the face count; the result is bit for bit that of comparing every
// corner with every corner. Reports 20 steps per part to progress, from the calling thread.
// The faces and the sums of distinct positions spread over parallel's threads, each sum in the
// one-thread order. entries, when given for every part, spares comparing the positions of the
// corners of one entry; the result is the same with or without them, and with entries that do
// not keep their promise (they are then not used).
void ComputeSmoothNormals(TOBJStates& object, ProgressReporter& progress, TParallel parallel = {},
                          const TCornerEntries* entries = nullptr);
