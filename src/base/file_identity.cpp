/*
 * Resolves a path and examines the result, giving an empty identity unless a regular file is
 * there.
 */
#include "base/file_identity.h"

#include <climits>
#include <cstdlib>
#include <memory>

#include <sys/stat.h>

TFileIdentity FileIdentityOf(const std::string& fileName)
{
    // Given a null buffer, realpath allocates the result, hence the release with free.
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(fileName.c_str(), nullptr), &std::free);
    if (!resolved)
        return {};
    struct stat info {};
    if (::stat(resolved.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    TFileIdentity identity;
    identity.CanonicalPath = resolved.get();
    identity.Device = std::uint64_t(info.st_dev);
    identity.Inode = std::uint64_t(info.st_ino);
    identity.Size = std::int64_t(info.st_size);
    // 2 s and 5 ns give 2000000005.
    identity.ModifiedNs = std::int64_t(info.st_mtim.tv_sec) * 1000000000 + std::int64_t(info.st_mtim.tv_nsec);
    return identity;
}
