#include "base/file_bytes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/file_error.h"

std::vector<std::uint8_t> ReadFileBytes(const std::string& fileName)
{
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    // Without O_NONBLOCK opening a FIFO would wait for a writer before it could be refused.
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        ThrowFileError(fileName, std::string("cannot open the file (") + std::strerror(errno) + ")");
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        const int error = errno;
        ::close(fd);
        ThrowFileError(fileName, std::string("cannot open the file (") + std::strerror(error) + ")");
    }
    // A FIFO, a socket or a device may never end; a folder fails on reading, as before.
    if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
        ::close(fd);
        ThrowFileError(fileName, "cannot read the file (not a regular file)");
    }
    if (S_ISREG(status.st_mode) && std::uint64_t(status.st_size) > kMaxInputFileBytes) {
        ::close(fd);
        ThrowFileError(fileName,
                       "cannot read the file (larger than 4 GiB: " + std::to_string(status.st_size) + " bytes)");
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::unique_ptr<std::FILE, Closer> file(::fdopen(fd, "rb"));
    if (!file) {
        const int error = errno;
        ::close(fd);
        ThrowFileError(fileName, std::string("cannot open the file (") + std::strerror(error) + ")");
    }

    // Only a regular file's size is a usable hint (a folder's is not).
    std::size_t capacity = 1 << 16;
    if (S_ISREG(status.st_mode) && status.st_size > 0)
        capacity = std::size_t(status.st_size) + 1;
    std::vector<std::uint8_t> bytes(capacity);
    std::size_t used = 0;
    for (;;) {
        used += std::fread(bytes.data() + used, 1, bytes.size() - used, file.get());
        if (used < bytes.size())
            break;
        bytes.resize(bytes.size() * 2);
    }
    if (std::ferror(file.get()))
        ThrowFileError(fileName, std::string("cannot read the file (") + std::strerror(errno) + ")");
    bytes.resize(used);
    return bytes;
}
