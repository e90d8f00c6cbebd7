/*
 * Loads a whole file into memory, growing the buffer until a read comes up short. A failure to
 * open or read throws with errno's text.
 */
#include "imageio/file_bytes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <sys/stat.h>

#include "imageio/picture.h"

std::vector<std::uint8_t> ReadFileBytes(const std::string& fileName)
{
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Closer> file(std::fopen(fileName.c_str(), "rb"));
    if (!file)
        ThrowImageError(fileName, std::string("cannot open the file (") + std::strerror(errno) + ")");

    // Only a regular file's size is a usable hint (a folder's or a pipe's is not).
    std::size_t capacity = 1 << 16;
    struct stat status {};
    // The extra byte lets one pass finish: a 10-byte file fills 10 of 11 bytes, which ends the
    // loop without a doubling.
    if (::fstat(::fileno(file.get()), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0)
        capacity = std::size_t(status.st_size) + 1;
    std::vector<std::uint8_t> bytes(capacity);
    std::size_t used = 0;
    for (;;) {
        used += std::fread(bytes.data() + used, 1, bytes.size() - used, file.get());
        if (used < bytes.size())
            break;
        bytes.resize(bytes.size() * 2);
    }
    // A short read means end of file or an error, and only ferror tells them apart.
    if (std::ferror(file.get()))
        ThrowImageError(fileName, std::string("cannot read the file (") + std::strerror(errno) + ")");
    bytes.resize(used);
    return bytes;
}
