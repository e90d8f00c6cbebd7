#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The whole file as bytes, for every reader (images, OBJ, COLLADA), so a file that cannot be
// read gives one wording whatever kind it is: an TFileError "<name>: cannot open the file
// (<reason>)" or "<name>: cannot read the file (<reason>)" (a folder, say). A FIFO, a socket or
// a device is refused before reading ("not a regular file"), and so is a file larger than
// kMaxInputFileBytes. A regular file's size is only a hint: the read goes on to the end of the
// file.
inline constexpr std::uint64_t kMaxInputFileBytes = std::uint64_t(4) << 30; // 4 GiB

std::vector<std::uint8_t> ReadFileBytes(const std::string& fileName);
