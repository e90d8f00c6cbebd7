#include "object/object_loader.h"

#include <cmath>
#include <malloc.h>
#include <new>
#include <numbers>
#include <utility>

#include "imageio/image_reader.h"
#include "object/assimp_reader.h"
#include "object/collada_reader.h"
#include "object/normals.h"
#include "object/obj_reader.h"
#include "object/placement.h"
#include "object/sculpt_map.h"
#include "object/texture_layout.h"

void BuildDefaultSphere(TOBJStates& object, ProgressReporter& progress)
{
    if (!object.Parts.empty())
        ClearObject(object);
    object.Parts.resize(1);
    object.Count = 1;
    TOBJState& part = object.Parts[0];
    part.Name = "Sphere";
    part.Count = 2048;
    part.Faces.assign(2048, TObjFace{});

    auto vertex = [](int a, int b) {
        const double theta = double(b) * std::numbers::pi / 32;
        const double phi = double(a) * (2 * std::numbers::pi) / 32;
        return TFaceCorner{{std::cos(phi) * std::sin(theta), std::sin(phi) * std::sin(theta), std::cos(theta)},
                           {double(a) / 32, double(b) / 32}};
    };
    std::size_t i = 0;
    for (int b = 0; b < 32; ++b)
        for (int a = 0; a < 32; ++a) {
            SetCorners(part.Faces[i++], vertex(a, b), vertex(a, b + 1), vertex(a + 1, b));
            SetCorners(part.Faces[i++], vertex(a + 1, b + 1), vertex(a + 1, b), vertex(a, b + 1));
        }
    ComputeSmoothNormals(object, progress);
}

namespace {

// Reads the file into object by its extension; fileNormals tells whether the file gave the
// normals (to be completed) or they are to be smoothed, entries where an OBJ file's corners took
// their positions from.
TReadResult ReadObjectFile(TOBJStates& object, const std::string& fileName, TObjectKind& objectKind, bool& fileNormals,
                           TCornerEntries& entries, TObjectFit& fit, TParallel parallel, TLayoutMode layout)
{
    const std::string ext = LowerExtension(fileName);
    const bool sculptMap = ext == ".tga" || ext == ".png" || ext == ".bmp";
    TReadResult result;
    fileNormals = false;
    if (sculptMap) {
        ClearObject(object);
        object.Parts.resize(1);
        object.Count = 1;
        result = LoadSculptMap(object.Parts[0], fileName, objectKind);
    } else if (ext == ".obj") {
        result = LoadObjFile(object, fileName, parallel, RequiresTextureCoordinates(layout), &entries);
    } else if (ext == ".dae") {
        result = LoadColladaFile(object, fileName);
        fileNormals = true;
    } else if (IsAssimpMeshExtension(ext)) {
        TAssimpOptions options;
        options.RequireTextureCoordinates = RequiresTextureCoordinates(layout);
        TAssimpRead read = LoadAssimpFile(object, fileName, options);
        result = std::move(read.Read);
        fileNormals = read.FileNormals;
    } else {
        return ReadFailure(fileName + ": not an object file (.tga, .png or .bmp sculpt map, .obj, .dae, .gltf, .glb, "
                                      ".ply, .stl, .fbx, .3ds, .x3d or .3mf mesh)");
    }
    if (!result)
        return result;
    // Nothing to bake or show: a zero-byte file, a file cut before its faces, another format.
    if (FaceCount(object) == 0)
        return ReadFailure(fileName + ": the file holds no faces");
    if (!sculptMap)
        fit = NormalizeObject(object, parallel); // meshes are fitted into -1..1
    return result;
}

} // namespace

TLoadReport LoadObject(TOBJStates& object, const std::string& fileName, ProgressReporter& progress, TParallel parallel,
                       TLayoutMode layout)
{
    TLoadReport report;
    try {
        bool fileNormals = false;
        // Only loading needs it: freed on return, before anything is baked.
        TCornerEntries entries;
        report.Read =
            ReadObjectFile(object, fileName, report.ObjectKind, fileNormals, entries, report.Fit, parallel, layout);
        if (report.Read && fileNormals)
            UpdateFaceNormals(object, parallel);
        else if (report.Read)
            ComputeSmoothNormals(object, progress, parallel, entries.Parts.empty() ? nullptr : &entries);
        // After the normals, which choose each face's axis.
        if (report.Read && layout == TLayoutMode::Auto)
            report.Layout = MakeTextureLayout(object);
    } catch (const TLayoutError& error) {
        report.Read = ReadFailure(fileName + ": " + error.what());
    } catch (const std::bad_alloc&) {
        report.Read = ReadFailure(fileName + ": not enough memory to read the object");
    }
    // What only the reading and the smoothing needed is freed by now; hand back the heap pages
    // it leaves unused, which the allocator would otherwise keep beside the object.
    malloc_trim(0);
    if (!report.Read) {
        ClearObject(object); // its memory back before the sphere is built
        BuildDefaultSphere(object, progress);
        report.ObjectKind = TObjectKind::Mesh;
        report.DefaultSphere = true;
        report.Fit = {};
    }
    return report;
}
