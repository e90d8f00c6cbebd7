#pragma once

#include <string>

#include "object/object_model.h"

// Reads the triangle meshes of a COLLADA document: one part per <triangles> element of every
// geometry that a top-level node of a visual scene instances, with positions, the file's normals
// (negated, to point into the object) and texture coordinates (not flipped).
// Returns 1 (normals from the file) or -1. On -1, errorText holds the problems met, each line
// preceded by CR LF; the window shows "Collada Read Error: " followed by it.
int LoadColladaFile(TOBJStates& object, const std::string& fileName, std::string& errorText);
