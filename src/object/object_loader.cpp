#include "object/object_loader.h"

#include <cmath>
#include <new>
#include <numbers>

#include "imageio/image_reader.h"
#include "object/collada_reader.h"
#include "object/normals.h"
#include "object/obj_reader.h"
#include "object/placement.h"
#include "object/sculpt_map.h"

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

    struct Vertex {
        TDbl3D Pos;
        TDbl2D Map;
    };
    auto vertex = [](int a, int b) {
        const double theta = double(b) * std::numbers::pi / 32;
        const double phi = double(a) * (2 * std::numbers::pi) / 32;
        return Vertex{{std::cos(phi) * std::sin(theta), std::sin(phi) * std::sin(theta), std::cos(theta)},
                      {double(a) / 32, double(b) / 32}};
    };
    auto set = [](TObjFace& face, const Vertex& v0, const Vertex& v1, const Vertex& v2) {
        face.Pos[0] = v0.Pos;
        face.Pos[1] = v1.Pos;
        face.Pos[2] = v2.Pos;
        face.Map[0] = v0.Map;
        face.Map[1] = v1.Map;
        face.Map[2] = v2.Map;
    };
    std::size_t i = 0;
    for (int b = 0; b < 32; ++b)
        for (int a = 0; a < 32; ++a) {
            set(part.Faces[i++], vertex(a, b), vertex(a, b + 1), vertex(a + 1, b));
            set(part.Faces[i++], vertex(a + 1, b + 1), vertex(a + 1, b), vertex(a, b + 1));
        }
    ComputeSmoothNormals(object, progress);
}

namespace {

// Reads the file into object by its extension: 2 when the normals are to be smoothed, 1 when the
// file's own are completed, -1 when it cannot be used (report.Problem then says why).
int ReadObjectFile(TOBJStates& object, const std::string& fileName, TLoadReport& report, TParallel parallel)
{
    const std::string ext = LowerExtension(fileName);
    int result = -1;
    if (ext == ".tga" || ext == ".png" || ext == ".bmp") {
        ClearObject(object);
        object.Parts.resize(1);
        object.Count = 1;
        result = LoadSculptMap(object.Parts[0], fileName, report.ObjectKind, &report.Problem);
    } else if (ext == ".obj") {
        result = LoadObjFile(object, fileName, &report.Problem, parallel);
        if (result != -1)
            NormalizeObject(object, parallel);
    } else if (ext == ".dae") {
        std::string errorText;
        result = LoadColladaFile(object, fileName, errorText);
        if (result != -1) {
            NormalizeObject(object, parallel);
        } else {
            report.ColladaError = "Collada Read Error: " + errorText;
            report.Problem = fileName + ": " + report.ColladaError;
        }
    } else {
        report.Problem = fileName + ": not an object file (.tga, .png or .bmp sculpt map, .obj or .dae mesh)";
    }
    // Nothing to bake or show: a zero-byte file, a file cut before its faces, another format.
    if (result != -1 && FaceCount(object) == 0) {
        report.Problem = fileName + ": the file holds no faces";
        result = -1;
    }
    return result;
}

} // namespace

TLoadReport LoadObject(TOBJStates& object, const std::string& fileName, ProgressReporter& progress, TParallel parallel)
{
    TLoadReport report;
    int result = -1;
    try {
        result = ReadObjectFile(object, fileName, report, parallel);
        if (result == 2)
            ComputeSmoothNormals(object, progress, parallel);
        else if (result != -1)
            UpdateFaceNormals(object, parallel);
    } catch (const std::bad_alloc&) {
        report.Problem = fileName + ": not enough memory to read the object";
        report.ColladaError.clear();
        result = -1;
    }
    if (result == -1) {
        ClearObject(object); // its memory back before the sphere is built
        BuildDefaultSphere(object, progress);
        report.ObjectKind = TObjectKind::Mesh;
        report.DefaultSphere = true;
    }
    return report;
}
