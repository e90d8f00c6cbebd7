#pragma once

#include <string>
#include <string_view>

#include "base/thread_pool.h"
#include "object/normals.h"
#include "object/object_model.h"
#include "object/read_result.h"

// Reads a Wavefront OBJ mesh: positions ("v "), texture coordinates ("vt", stored as (u, 1 - t)
// so that v = 0 is the top row) and faces (any line beginning with "f", cut into a fan from its
// first corner), one part per "usemtl " name in the order the names first appear. Names are
// compared with ASCII case folding only (Wood and wood are one material; bytes above 127 must
// match exactly) and the part keeps the first spelling. Faces before the first "usemtl " line go
// to the first part; a file without any named "usemtl " line is read into one part named
// partNameForNoMaterial, holding all its faces.
//
// Lines end at CR, LF or CR LF; tabs count as spaces; leading and trailing spaces and control
// characters are dropped; a run of spaces separates tokens like one. Numbers are read with "."
// whatever the locale (an optional leading "+", and "inf" and "nan" as in C); a token that is not
// wholly a number ("1.5abc", "1,5", or one beyond the range of a double) reads as 0. Index fields
// are decimal integers; an empty field or one that is not an integer reads as 1. i > 0 is the
// i-th entry read so far, i < 0 counts back from the last one read so far (-1 is the last), and
// 0 or an index that names no entry read so far gives (0, 0, 0) or (0, 0). Indices never size
// anything. Normals ("vn") are checked but not kept.
//
// Fails on a "v " line with fewer than three numbers, a "vt" line with fewer than two, a "vn"
// line with fewer than three, or a face of three or more corners with a corner that has no "/"
// (faces of fewer than three corners are ignored; a corner without "/" only when
// requireTextureCoordinates, its message then NoTextureCoordinatesMessage's): the message then
// begins "line N: " and Line is N, the first such line in file order. On success (normals still to compute) the object is
// replaced, each part's Faces holding exactly Count faces; on failure it is left as it was. The
// entry and face arrays are sized once, from the lines the text holds, and only after every check
// has passed. Large texts are read in chunks of lines side by side over parallel's threads, with
// the same result (and the same message on failure) as on one thread. On success entries, when
// given, receives the position entry of every corner (the count of entries read for a corner
// whose index names none), for ComputeSmoothNormals; it is left empty for a file of 2^32 - 2
// entries or more.
TReadResult ReadObjText(TOBJStates& object, std::string_view text, const std::string& partNameForNoMaterial,
                        TParallel parallel = {}, bool requireTextureCoordinates = true,
                        TCornerEntries* entries = nullptr);

// ReadObjText on the whole file, with the file name without folder and extension as the name of
// the part of a file without materials. Fails also when the file cannot be read; the message
// always begins with the file name.
TReadResult LoadObjFile(TOBJStates& object, const std::string& fileName, TParallel parallel = {},
                        bool requireTextureCoordinates = true, TCornerEntries* entries = nullptr);
