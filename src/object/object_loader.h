#pragma once

#include <string>
#include <vector>

#include "base/thread_pool.h"
#include "object/object_model.h"
#include "object/placement.h"
#include "object/read_result.h"
#include "object/texture_layout.h"
#include "base/progress.h"

// What a load did: the kind of object now held, and how the reading went. The default sphere
// stands in for the file exactly when the reading failed; Read's message then says why, naming
// the file (a COLLADA file's also lists the reader's problems).
struct TLoadReport {
    TObjectKind ObjectKind = TObjectKind::Mesh;
    bool DefaultSphere = false;
    TReadResult Read;
    // Per part, what MakeTextureLayout made; empty unless the load made a layout.
    std::vector<TPartLayout> Layout;
    // How the mesh was fitted into -1..1 (NormalizeObject); nothing moved for the others.
    TObjectFit Fit;
};

// Replaces the object by the file's geometry, chosen by the extension in lower case: ".tga",
// ".png" and ".bmp" are sculpt maps, ".obj", ".dae" and those of kAssimpMeshExtensions meshes
// (fitted into -1..1; see assimp_reader.h); every other
// extension, every file that cannot be read, one that holds no faces at all and one too large
// for the memory gives the default sphere. Normals are computed (smoothed, or completed from
// the file's) before it returns. Never throws for bad input. The reading and the normals spread
// over parallel's threads with the one-thread result. Under TLayoutMode::File a mesh's faces
// must bring texture coordinates (the refusal ends in kMakeLayoutHint); under Auto they may
// lack them and every part of a file that was read gets a new layout (MakeTextureLayout), a
// part it cannot pack giving the default sphere with its message.
TLoadReport LoadObject(TOBJStates& object, const std::string& fileName, ProgressReporter& progress,
                       TParallel parallel = {}, TLayoutMode layout = TLayoutMode::File);

// Replaces the object by the default sphere: one part "Sphere" of 2048 faces, radius 1 around
// the origin, poles on the z axis (z = 1 at the texture's top row), smoothed normals pointing
// to the centre.
void BuildDefaultSphere(TOBJStates& object, ProgressReporter& progress);
