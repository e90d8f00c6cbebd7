#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "object/object_model.h"
#include "object/read_result.h"

// Reads the triangle meshes of a COLLADA document: one part per <triangles> element of every
// geometry that a <node> directly under a <visual_scene> instances, once per instance (nested
// nodes, <instance_node> and all transforms are ignored, so a geometry instanced twice gives two
// identical parts). A part is named after the element's "material", else "Traiangles " and its
// count. It holds positions, the file's normals negated (to point into the object) and texture
// coordinates as written (v not flipped); FaceNormal is left 0 for UpdateFaceNormals.
//
// Only <triangles> with VERTEX, NORMAL and TEXCOORD inputs at offsets 0 to 2 and a <p> of exactly
// 9 x count indices are read; sources are read by their <float_array> count. Numbers are read with
// "." whatever the locale; a token that is not a finite decimal number reads as 0, an index that is
// not a 32-bit integer as 0, and an index outside its source gives (0, 0, 0) or (0, 0).
// Element and attribute names are compared exactly, so a prefixed element does not match.
//
// On success the normals are the file's. Else the object is left empty and the result lists every
// problem met, in order, under the Heading "Collada Read Error", as the window shows them in its
// error box (ProblemList()). The problems are
//   "#ref is not found.."                 an instanced geometry is missing, has more than its one
//                                         <mesh> child, or its mesh has fewer than four children
//   "triangle element is not found.."     no <triangles> in any geometry found
//   "Triangle Infomation is not found.."  a <triangles> lacks an input or a matching <p>
//   "VERTEX source is not found..", "NORMAL source is not found..", "TEXCOORD source is not found.."
//   "XML Read Error: " and a message      the document is not well-formed XML, the
//                                         root is not <COLLADA> ("COLLADA is not xml."), a
//                                         <triangles> count is missing or not an integer, or a
//                                         limit below is passed; this line ends the reading.
// Children are counted as elements, comments and non-blank text: white space forms no node.
// A file that cannot be read gives one "XML Read Error: " problem naming it; the Message of every
// failure begins with the file name.
TReadResult LoadColladaFile(TOBJStates& object, const std::string& fileName);

// What one document may make the reader allocate. Instancing lets a small file ask for any number
// of parts and triangles, so the totals over all instances are bounded; passing either fails the
// read with an "XML Read Error: " line.
struct TColladaLimits {
    std::int64_t MaxParts = std::int64_t(1) << 16; // <triangles> elements over all instances
    std::int64_t MaxFaces = std::int64_t(1) << 22; // triangles over all parts (about 0.9 GB)
};

// LoadColladaFile on a document already in memory (any encoding pugixml detects); the Message
// is then ProblemList() alone.
TReadResult ReadColladaText(TOBJStates& object, std::string_view text, const TColladaLimits& limits = {});
