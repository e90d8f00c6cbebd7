#pragma once

#include <string>

#include "object/object_model.h"

// Reads a Wavefront OBJ mesh: one part per material name (compared without regard to case, named
// as first written), positions and texture coordinates (v flipped so that v = 0 is the top row),
// polygons cut into fans. A file without any named material is read into one part named after
// the file (without folder and extension). Numbers are read with "." whatever the locale.
// Returns 2 (normals still to compute) or -1 when the file cannot be read or is malformed;
// problem then says why, naming the file.
int LoadObjFile(TOBJStates& object, const std::string& fileName, std::string* problem = nullptr);
