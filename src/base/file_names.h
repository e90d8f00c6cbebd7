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
