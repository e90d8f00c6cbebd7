#include "base/safe_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/file_names.h"
#include "base/file_error.h"

namespace {

std::string Reason(const char* what, int error) { return std::string(what) + " (" + std::strerror(error) + ")"; }

std::string FolderOf(const std::string& fileName)
{
    const std::size_t slash = fileName.find_last_of('/');
    return slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
}

// The name part of the temporary names: cut so that a long target name cannot make them too long.
// Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about "." + substr(...) + ".".
std::string TempStem(const std::string& fileName)
{
    std::string stem = ".";
    stem += WithoutFolder(fileName).substr(0, 100);
    stem += '.';
    return stem;
}

// ".<name>.<pid>.<n>-<attempt>.tmp" in the target's folder: on the same file system, so the final
// rename is atomic, and hidden, so a file manager does not show it while it grows.
std::string TempNameFor(const std::string& fileName, unsigned attempt)
{
    static std::atomic<unsigned> counter = 0;
    return FolderOf(fileName) + TempStem(fileName) + std::to_string(::getpid()) + "." + std::to_string(counter++) +
           "-" + std::to_string(attempt) + ".tmp";
}

// The stem a temporary name begins with and the process id it carries ("<stem><pid>.<n>-<attempt>.tmp"),
// read from the end; false for any other name.
bool ParseTempName(const std::string& entry, std::string& stem, long long& pid)
{
    static const std::string suffix = ".tmp";
    if (entry.size() <= suffix.size() || entry.compare(entry.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    std::size_t at = entry.size() - suffix.size();
    // Steps back over digits and then the separator before them; false without either.
    auto digitsThen = [&](char separator) {
        const std::size_t end = at;
        while (at > 0 && entry[at - 1] >= '0' && entry[at - 1] <= '9')
            --at;
        if (at == end || end - at > 18 || at == 0 || entry[at - 1] != separator)
            return false;
        --at;
        return true;
    };
    if (!digitsThen('-') || !digitsThen('.'))
        return false;
    const std::size_t numberDot = at;
    if (!digitsThen('.'))
        return false;
    pid = 0;
    for (std::size_t i = at + 1; i < numberDot; ++i)
        pid = pid * 10 + (entry[i] - '0');
    stem = entry.substr(0, at + 1);
    return true;
}

// A save killed part way leaves its temporary file; the next save of the name takes it away once
// the process that made it is gone.
void RemoveStaleTemporariesIn(const std::string& folder, const std::vector<std::string>& stems)
{
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return;
    std::string stem;
    long long pid = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (!ParseTempName(entry->d_name, stem, pid) || !std::binary_search(stems.begin(), stems.end(), stem))
            continue;
        if (pid <= 0 || pid > INT_MAX || pid == ::getpid())
            continue;
        if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

} // namespace

void CheckFileNameLength(const std::string& fileName)
{
    const std::string folder = FolderOf(fileName);
    const std::string name = WithoutFolder(fileName);
    errno = 0;
    long nameMax = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    if (nameMax <= 0)
        nameMax = NAME_MAX;
    if (name.size() > std::size_t(nameMax))
        ThrowFileError(fileName, "the file name is too long (" + std::to_string(name.size()) + " bytes, at most " +
                                     std::to_string(nameMax) + ")");
    if (fileName.size() >= PATH_MAX)
        ThrowFileError(fileName, "the path is too long (" + std::to_string(fileName.size()) + " bytes, at most " +
                                     std::to_string(PATH_MAX - 1) + ")");
}

void RemoveStaleTemporaries(const std::vector<std::string>& fileNames)
{
    std::map<std::string, std::vector<std::string>> stemsByFolder;
    for (const std::string& name : fileNames)
        stemsByFolder[FolderOf(name)].push_back(TempStem(name));
    for (auto& [folder, stems] : stemsByFolder) {
        std::sort(stems.begin(), stems.end());
        RemoveStaleTemporariesIn(folder, stems);
    }
}

TSafeFile::TSafeFile(const std::string& fileName, bool removeStale) : fileName_(fileName)
{
    CheckFileNameLength(fileName_);
    if (removeStale)
        RemoveStaleTemporaries({fileName_});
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
    ThrowFileError(fileName_, Reason("cannot create the file", error));
}

TSafeFile::~TSafeFile()
{
    if (!committed_)
        Discard();
    else if (!oldName_.empty())
        ::unlink(oldName_.c_str());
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
        ThrowFileError(fileName_, "the file is no longer open for writing");
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd_, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : ENOSPC;
            Discard();
            ThrowFileError(fileName_, Reason("cannot write the file", error));
        }
        p += n;
        left -= std::size_t(n);
    }
}

void TSafeFile::Finish()
{
    if (fd_ < 0) {
        if (tempName_.empty() || committed_)
            ThrowFileError(fileName_, "the file is no longer open for writing");
        return;
    }
    // Without the flush a crash soon after the rename could leave an empty file under the name
    // where the old one was.
    if (::fsync(fd_) != 0) {
        const int error = errno;
        Discard();
        ThrowFileError(fileName_, Reason("cannot write the file", error));
    }
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0) {
        const int error = errno;
        Discard();
        ThrowFileError(fileName_, Reason("cannot write the file", error));
    }
}

void TSafeFile::CopyOwnerOf(const std::string& name)
{
    struct stat old {};
    if (::lstat(name.c_str(), &old) != 0) {
        replacedNothing_ = errno == ENOENT;
        return;
    }
    if (!S_ISREG(old.st_mode))
        return;
    // Owner first: changing it clears set-id bits, which the mode then puts back. Without the
    // right to give the file away, at least the group is kept where the process belongs to it.
    if (::chown(tempName_.c_str(), old.st_uid, old.st_gid) != 0) {
        // glibc's checked build insists the result is read; failing here only leaves our group.
        [[maybe_unused]] const int groupKept = ::chown(tempName_.c_str(), uid_t(-1), old.st_gid);
    }
    (void)::chmod(tempName_.c_str(), old.st_mode & 07777);
}

void TSafeFile::Commit(bool keepOld)
{
    Finish();
    replacedNothing_ = false;
    CopyOwnerOf(fileName_);
    if (keepOld && !replacedNothing_) {
        oldName_ = TempNameFor(fileName_, 0);
        if (::link(fileName_.c_str(), oldName_.c_str()) != 0)
            oldName_.clear(); // no hard links here: the old file cannot be put back
    }
    if (std::rename(tempName_.c_str(), fileName_.c_str()) != 0) {
        const int error = errno;
        Discard();
        if (!oldName_.empty())
            ::unlink(oldName_.c_str());
        oldName_.clear();
        ThrowFileError(fileName_, Reason("cannot move the finished file into place", error));
    }
    tempName_.clear();
    committed_ = true;
}

bool TSafeFile::CommitNew()
{
    Finish();
    int error = 0;
    if (::renameat2(AT_FDCWD, tempName_.c_str(), AT_FDCWD, fileName_.c_str(), RENAME_NOREPLACE) == 0) {
        error = 0;
    } else if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) {
        // The file system cannot rename without replacing: a hard link cannot replace either.
        if (::link(tempName_.c_str(), fileName_.c_str()) == 0) {
            ::unlink(tempName_.c_str());
            error = 0;
        } else if (errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP) {
            // Nor hard links (FAT): the last resort is a look before the rename.
            struct stat taken {};
            if (::lstat(fileName_.c_str(), &taken) == 0)
                error = EEXIST;
            else
                error = std::rename(tempName_.c_str(), fileName_.c_str()) == 0 ? 0 : errno;
        } else {
            error = errno;
        }
    } else {
        error = errno;
    }
    if (error == EEXIST) {
        Discard();
        return false;
    }
    if (error != 0) {
        Discard();
        ThrowFileError(fileName_, Reason("cannot move the finished file into place", error));
    }
    tempName_.clear();
    committed_ = true;
    replacedNothing_ = true;
    return true;
}

void TSafeFile::Undo() noexcept
{
    if (!committed_)
        return;
    if (!oldName_.empty()) {
        ::rename(oldName_.c_str(), fileName_.c_str());
        oldName_.clear();
    } else if (replacedNothing_) {
        ::unlink(fileName_.c_str());
    }
    committed_ = false;
}

void WriteFileSafely(const std::string& fileName, std::span<const std::uint8_t> bytes)
{
    TSafeFile file(fileName);
    file.Write(bytes);
    file.Commit();
}
