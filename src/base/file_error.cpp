/*
 * Joins a file's name and its problem into one thrown TFileError.
 */
#include "base/file_error.h"

void ThrowFileError(const std::string& name, const std::string& problem) { throw TFileError(name + ": " + problem); }
