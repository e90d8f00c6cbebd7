#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "bake/sources.h"
#include "base/value_range.h"
#include "base/vector_types.h"
#include "object/placement.h"
#include "object/texture_layout.h"

// A project file (".texora"): the job the window works on, as JSON text, so that it can be
// opened again after a restart. It names the files used rather than holding their pixels; the
// baked layers are made again from it (bakes are deterministic). No Qt, no session: the steps
// that save and open one are in project_session.h.

inline constexpr const char* kProjectExtension = ".texora";
// The format version this program writes and the highest it reads.
inline constexpr int kProjectVersion = 1;
// What the reader refuses before it looks further: a larger file, a deeper nesting of arrays
// and objects (the format needs three levels), a longer text.
inline constexpr std::size_t kMaxProjectBytes = std::size_t(1) << 20;
inline constexpr int kMaxProjectDepth = 8;
inline constexpr std::size_t kMaxProjectPathBytes = 4096;
// The shadow bake's light direction and camera position, each coordinate.
inline constexpr TRange<double> kProjectVectorRange{-1.0e6, 1.0e6};
// Layer number of the shadow bake in BakeOrder (the same as the textures' shadow layer).
inline constexpr int kProjectShadowLayer = kSourceCount;

// One direction: its picture's file (empty for none), how it was turned, where it lies.
struct TProjectSource {
    std::string File;
    TSourceTurn Turn;
    TSourcePlacement Placement; // Distance included
    bool DistanceFromPhoto = false;
    bool operator==(const TProjectSource&) const = default;
};

// The shadow bake's settings, its light's direction and its camera's position in object
// coordinates (as the shadow bake and the command line take them).
struct TProjectShadow {
    bool SelfShadow = true;
    int ShadingType = 2;
    int LightingType = 1;
    double Ka = 0.9;
    double Kd = 0.3;
    double Ks = 0.1;
    double Kp = 0.0;
    TDbl3D LightDirection = {0.0, 3.0, 0.0};
    TDbl3D CameraPosition = {0.0, 3.0, 0.0};
    bool operator==(const TProjectShadow&) const = default;
};

// Everything a project holds, with the settings named as in TSettings. ObjectFile empty stands
// for the default sphere; Layout is where its texture coordinates come from (a layout made anew
// is made again on opening, as it is deterministic). BakeOrder lists the layers baked (0 to 5 a direction, 6 the shadow),
// each once, in the order they were last baked; HiddenLayers those of them the user hid.
// SourceOrder lists the directions with a source in the order their pictures were given.
struct TProject {
    std::string ObjectFile;
    TRotation Rotation;
    TLayoutMode Layout = TLayoutMode::File;
    int TxWidth = 512;
    bool MeshTexure = true;
    int Type = 0;
    int DepthMapWidth = 1024;
    int Blend = 0;
    double BlendLimit = 75.0;
    double BlendSharpness = 2.0;
    bool MatchColours = false;
    bool SourceAlpha = false;
    bool FillUnseen = false;
    bool EvenLighting = false;
    std::array<TProjectSource, kSourceCount> Sources;
    std::vector<int> SourceOrder;
    std::vector<int> BakeOrder;
    std::vector<int> HiddenLayers;
    TProjectShadow Shadow;
    bool operator==(const TProject&) const = default;
};

// The project as JSON text for a file at projectPath: the object's and the sources' paths
// relative to the project's folder when they lie in it or below it, else absolute (a relative
// path given here is taken from the current folder). Ends with a newline. The same project and
// path always give the same bytes. The object's "layout" is written only for a layout made anew,
// so a project with the file's own is as before the key existed.
std::string ProjectText(const TProject& project, const std::string& projectPath);

// Reads the text of a project file named fileName, checking all of it before anything is
// returned: the version (an unknown or newer one is refused), every key (each required, none
// unknown; the object's "layout" may be left out, meaning "file"), every type and range, the paths (no control characters, at most
// kMaxProjectPathBytes), and the size and nesting limits above. Relative paths are taken from
// fileName's folder. Throws TFileError "fileName: problem", naming the key for a bad value
// ("sources[2].placement.x-size: 12 is outside 0 to 10").
TProject ReadProjectText(std::string_view text, const std::string& fileName);

// ReadProjectText of the file's bytes (ReadFileBytes' errors, and a file over kMaxProjectBytes
// refused, name the file).
TProject ReadProjectFile(const std::string& fileName);

// Writes ProjectText to fileName through a safe write (the old file stays until the new one is
// complete). Throws TFileError naming the file.
void WriteProjectFile(const TProject& project, const std::string& fileName);
