#include "imageio/safe_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "imageio/picture.h"

namespace {

std::string Reason(const char* what, int error) { return std::string(what) + " (" + std::strerror(error) + ")"; }

// ".<name>.<pid>.<n>.tmp" in the target's folder: on the same file system, so the final rename
// is atomic, and hidden, so a file manager does not show it while it grows. The name part is cut
// so that a long target name cannot make the temporary name too long.
std::string TempNameFor(const std::string& fileName, unsigned attempt)
{
    static unsigned counter = 0;
    const std::size_t slash = fileName.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
    const std::string name = fileName.substr(slash == std::string::npos ? 0 : slash + 1).substr(0, 100);
    return folder + "." + name + "." + std::to_string(::getpid()) + "." + std::to_string(counter++) + "-" +
           std::to_string(attempt) + ".tmp";
}

} // namespace

TSafeFile::TSafeFile(const std::string& fileName) : fileName_(fileName)
{
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        tempName_ = TempNameFor(fileName_, attempt);
        fd_ = ::open(tempName_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0)
            return;
        if (errno != EEXIST)
            break;
    }
    const int error = errno;
    tempName_.clear();
    ThrowImageError(fileName_, Reason("cannot create the file", error));
}

TSafeFile::~TSafeFile()
{
    if (!committed_)
        Discard();
}

void TSafeFile::Discard() noexcept
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!tempName_.empty()) {
        ::unlink(tempName_.c_str());
        tempName_.clear();
    }
}

void TSafeFile::Write(std::span<const std::uint8_t> bytes)
{
    if (fd_ < 0)
        ThrowImageError(fileName_, "the file is no longer open for writing");
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd_, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : ENOSPC;
            Discard();
            ThrowImageError(fileName_, Reason("cannot write the file", error));
        }
        p += n;
        left -= std::size_t(n);
    }
}

void TSafeFile::Commit()
{
    if (fd_ < 0)
        ThrowImageError(fileName_, "the file is no longer open for writing");
    // Without the flush a crash soon after the rename could leave an empty file under the name
    // where the old one was.
    if (::fsync(fd_) != 0) {
        const int error = errno;
        Discard();
        ThrowImageError(fileName_, Reason("cannot write the file", error));
    }
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0) {
        const int error = errno;
        Discard();
        ThrowImageError(fileName_, Reason("cannot write the file", error));
    }
    if (std::rename(tempName_.c_str(), fileName_.c_str()) != 0) {
        const int error = errno;
        Discard();
        ThrowImageError(fileName_, Reason("cannot move the finished file into place", error));
    }
    tempName_.clear();
    committed_ = true;
}

void WriteFileSafely(const std::string& fileName, std::span<const std::uint8_t> bytes)
{
    TSafeFile file(fileName);
    file.Write(bytes);
    file.Commit();
}
