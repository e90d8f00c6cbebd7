#pragma once

#include <cstddef>
#include <string>

// Splitting a path into folder, name and extension. The extension runs from the last dot that
// follows the last "/", dot included; a name without such a dot has none.

// Where the extension begins: the position of that dot, or path.size() when there is none.
std::size_t ExtensionStart(const std::string& path);

// The extension in lower case (ASCII), dot included; empty if there is none.
std::string LowerExtension(const std::string& path);

// The path without its extension.
std::string WithoutExtension(const std::string& path);

// The part after the last "/" (the whole path when there is none).
std::string WithoutFolder(const std::string& path);

// The numbering of free names (a save that must not replace a file takes "name_001", "name_002",
// ...): base is a name without extension.

// The number 1 to 999 that base carries as "_" and three digits at its end when it is longer than
// 4 characters, else 0.
int TrailingNumber(const std::string& base);

// base without the "_" and three digits that TrailingNumber reads.
std::string NumberingStem(const std::string& base);

// Whether name (without folder) is a name the numbering gives stem + extension: stem +
// extension itself, or stem + "_" + three or more digits + extension. With cut, name may also
// be the beginning of such a name.
bool IsNumberedName(const std::string& name, const std::string& stem, const std::string& extension, bool cut = false);
