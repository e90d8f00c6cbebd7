#pragma once

#include <stdexcept>
#include <string>

// A failed read or write of a file of any kind (picture, object, texture, settings). The message
// names the file and the problem, "tex.tga: RLE packet runs past the end of the image".
class TFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws TFileError("<name>: <problem>").
[[noreturn]] void ThrowFileError(const std::string& name, const std::string& problem);
