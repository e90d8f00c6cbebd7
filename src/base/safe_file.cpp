#include "base/safe_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <stdexcept>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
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
    stem += WithoutFolder(fileName).substr(0, kTempNameKept);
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

// Gives the file temp the mode of the regular file name replaces, and its owner and group where
// the process may set them. Returns true when there is no entry called name.
bool CopyOwner(const std::string& name, const std::string& temp)
{
    struct stat old {};
    if (::lstat(name.c_str(), &old) != 0)
        return errno == ENOENT;
    if (!S_ISREG(old.st_mode))
        return false;
    // Owner first: changing it clears set-id bits, which the mode then puts back. Without the
    // right to give the file away, at least the group is kept where the process belongs to it.
    if (::chown(temp.c_str(), old.st_uid, old.st_gid) != 0) {
        // glibc's checked build insists the result is read; failing here only leaves our group.
        [[maybe_unused]] const int groupKept = ::chown(temp.c_str(), uid_t(-1), old.st_gid);
    }
    (void)::chmod(temp.c_str(), old.st_mode & 07777);
    return false;
}

// Renames from to to only if no entry called to exists, atomically where the file system can:
// 0, EEXIST when the name is taken, or the error.
int RenameNoReplace(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return errno;
    // The file system cannot rename without replacing: a hard link cannot replace either.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP)
        return errno;
    // Nor hard links (FAT): the last resort is a look before the rename.
    struct stat taken {};
    if (::lstat(to.c_str(), &taken) == 0)
        return EEXIST;
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// A name the numbering of a save can give, as stem and extension: a stale temporary file of any
// of them belongs to a save of the same name, whichever number the next save chooses.
struct TNameFamily {
    std::string Stem;
    std::string Extension;
};

TNameFamily FamilyOf(const std::string& fileName)
{
    const std::string name = WithoutFolder(fileName);
    return {NumberingStem(WithoutExtension(name)), name.substr(ExtensionStart(name))};
}

bool InFamilies(const std::string& tempStem, const std::vector<TNameFamily>& families)
{
    // tempStem is "." + the name cut to kTempNameKept + ".".
    const std::string name = tempStem.substr(1, tempStem.size() - 2);
    const bool cut = name.size() == kTempNameKept;
    return std::any_of(families.begin(), families.end(), [&](const TNameFamily& family) {
        return IsNumberedName(name, family.Stem, family.Extension, cut);
    });
}

constexpr const char* kJournalSuffix = ".journal";

bool IsJournalName(const std::string& entry)
{
    const std::size_t suffix = std::strlen(kJournalSuffix);
    return entry.size() > suffix + 1 && entry[0] == '.' &&
           entry.compare(entry.size() - suffix, suffix, kJournalSuffix) == 0;
}

// The names of the temporary files and kept old files that these journals of the folder dirFd
// list: a recovery may still need them.
std::set<std::string> NamesInJournals(int dirFd, const std::vector<std::string>& journals);

// A save killed part way leaves its temporary file; the next save of the name (or of another
// number of it) takes it away once the process that made it is gone.
void RemoveStaleTemporariesIn(const std::string& folder, const std::vector<TNameFamily>& families)
{
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return;
    std::vector<std::string> stale, journals;
    std::string stem;
    long long pid = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (IsJournalName(entry->d_name))
            journals.push_back(entry->d_name);
        if (!ParseTempName(entry->d_name, stem, pid) || !InFamilies(stem, families))
            continue;
        if (pid <= 0 || pid > INT_MAX || pid == ::getpid())
            continue;
        if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
            stale.push_back(entry->d_name);
    }
    const std::set<std::string> kept =
        stale.empty() || journals.empty() ? std::set<std::string>() : NamesInJournals(::dirfd(dir), journals);
    for (const std::string& name : stale)
        if (!kept.count(name))
            ::unlinkat(::dirfd(dir), name.c_str(), 0);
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
    std::map<std::string, std::vector<TNameFamily>> familiesByFolder;
    for (const std::string& name : fileNames)
        familiesByFolder[FolderOf(name)].push_back(FamilyOf(name));
    for (const auto& [folder, families] : familiesByFolder)
        RemoveStaleTemporariesIn(folder, families);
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

void TSafeFile::CopyOwnerOf(const std::string& name) { replacedNothing_ = CopyOwner(name, tempName_); }

void TSafeFile::Commit(const std::string& keepOldAs)
{
    Finish();
    replacedNothing_ = false;
    CopyOwnerOf(fileName_);
    if (!keepOldAs.empty() && !replacedNothing_) {
        oldName_ = keepOldAs;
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
    const int error = RenameNoReplace(tempName_, fileName_);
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

bool TSafeFile::Undo() noexcept
{
    if (!committed_)
        return true;
    bool restored = false;
    if (!oldName_.empty()) {
        // A failure leaves the kept old file where it is, for a recovery to find.
        restored = ::rename(oldName_.c_str(), fileName_.c_str()) == 0;
        oldName_.clear();
    } else if (replacedNothing_) {
        restored = ::unlink(fileName_.c_str()) == 0 || errno == ENOENT;
    }
    committed_ = false;
    return restored;
}

void WriteFileSafely(const std::string& fileName, std::span<const std::uint8_t> bytes)
{
    TSafeFile file(fileName);
    file.Write(bytes);
    file.Commit();
}

// ---------------------------------------------------------------------------------------------
// Save sets and their journals

namespace {

constexpr const char* kJournalMagic = "TEXORA save set 1";
// More than any set writes (a part's line is some hundred bytes): anything larger is not a journal.
constexpr std::size_t kJournalMaxBytes = std::size_t(64) << 20;

struct TJournalPart {
    std::string Final;            // each name without folder
    std::string Temp;             // empty while the files are still being written
    std::string Backup;           // the hard link that keeps the file the part replaces, if any
    unsigned long long Inode = 0; // the temporary file's, which the final name has once it moved
};

struct TJournal {
    long long Pid = 0;
    bool Moving = false; // every temporary file complete: the files are being moved
    bool Replace = false;
    std::vector<TJournalPart> Parts;
};

std::string JournalNameFor(const std::string& firstName)
{
    return FolderOf(firstName) + "." + WithoutFolder(firstName).substr(0, kTempNameKept) + kJournalSuffix;
}

void AppendEscaped(std::string& out, const std::string& name)
{
    for (const char c : name) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else
            out += c;
    }
}

std::string JournalText(const TJournal& journal)
{
    std::string text = kJournalMagic;
    text += "\npid " + std::to_string(journal.Pid) + "\n";
    text += journal.Moving ? "moving" : "writing";
    text += journal.Replace ? " replace\n" : " new\n";
    for (const TJournalPart& part : journal.Parts) {
        AppendEscaped(text, part.Final);
        text += '\t';
        AppendEscaped(text, part.Temp);
        text += '\t';
        text += std::to_string(part.Inode);
        text += '\t';
        AppendEscaped(text, part.Backup);
        text += '\n';
    }
    text += "end\n";
    return text;
}

// The tab-separated fields of line, escapes undone; false on a bad escape.
bool SplitFields(const std::string& line, std::vector<std::string>& fields)
{
    fields.assign(1, std::string());
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\t') {
            fields.emplace_back();
        } else if (line[i] != '\\') {
            fields.back() += line[i];
        } else {
            if (++i == line.size())
                return false;
            const char c = line[i];
            if (c != 'n' && c != 't' && c != '\\')
                return false;
            fields.back() += c == 'n' ? '\n' : c == 't' ? '\t' : '\\';
        }
    }
    return true;
}

// A name a journal may hand to rename and unlink: one entry of the journal's own folder.
bool PlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

bool ParseJournal(const std::string& text, TJournal& journal)
{
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        if (end == std::string::npos)
            return false;
        lines.push_back(text.substr(at, end - at));
    }
    if (lines.size() < 4 || lines[0] != kJournalMagic || lines.back() != "end" || lines[1].rfind("pid ", 0) != 0)
        return false;
    char* end = nullptr;
    journal.Pid = std::strtoll(lines[1].c_str() + 4, &end, 10);
    if (*end != '\0')
        return false;
    const std::string& state = lines[2];
    const std::size_t space = state.find(' ');
    if (space == std::string::npos)
        return false;
    const std::string phase = state.substr(0, space), mode = state.substr(space + 1);
    if ((phase != "moving" && phase != "writing") || (mode != "replace" && mode != "new"))
        return false;
    journal.Moving = phase == "moving";
    journal.Replace = mode == "replace";
    journal.Parts.clear();
    std::vector<std::string> fields;
    std::string stem;
    long long pid = 0;
    for (std::size_t i = 3; i + 1 < lines.size(); ++i) {
        if (!SplitFields(lines[i], fields) || fields.size() != 4 || !PlainName(fields[0]))
            return false;
        TJournalPart part;
        part.Final = fields[0];
        part.Temp = fields[1];
        part.Backup = fields[3];
        // Only temporary names are ever removed or renamed away by a recovery.
        for (const std::string* name : {&part.Temp, &part.Backup})
            if (!name->empty() && (!PlainName(*name) || !ParseTempName(*name, stem, pid)))
                return false;
        if (journal.Moving && part.Temp.empty())
            return false;
        part.Inode = std::strtoull(fields[2].c_str(), &end, 10);
        if (fields[2].empty() || *end != '\0')
            return false;
        journal.Parts.push_back(std::move(part));
    }
    return !journal.Parts.empty();
}

bool ReadJournal(int fd, TJournal& journal)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || std::size_t(info.st_size) > kJournalMaxBytes)
        return false;
    std::string text(std::size_t(info.st_size), '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::pread(fd, text.data() + done, text.size() - done, off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return ParseJournal(text, journal);
}

int OpenJournal(int dirFd, const char* path)
{
    // Never blocks on a FIFO of that name, never follows a link.
    return ::openat(dirFd, path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
}

// A journal is flushed with its folder, so that after a crash it is there whenever a file moved.
void SyncFolder(const std::string& folder)
{
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    (void)::fsync(fd);
    ::close(fd);
}

enum class THold {
    Gone,      // no journal there (any more): try again
    Held,      // a running save holds it
    Abandoned, // left by a save cut short: open and locked for its recovery
    Foreign,   // not a journal this program reads
};

// Opens the journal at path and takes its lock (waiting for it with wait).
THold TakeJournal(const std::string& path, bool wait, int& fd)
{
    fd = OpenJournal(AT_FDCWD, path.c_str());
    if (fd < 0)
        return errno == ENOENT ? THold::Gone : THold::Foreign;
    int locked = 0;
    int lockError = 0;
    do {
        locked = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
        lockError = locked == 0 ? 0 : errno;
    } while (lockError == EINTR);
    TJournal journal;
    const bool readable = ReadJournal(fd, journal);
    THold hold = THold::Abandoned;
    if (lockError == EWOULDBLOCK) {
        hold = THold::Held;
    } else if (lockError != 0) {
        // A file system without locks: the process id the journal names tells instead.
        if (readable && (journal.Pid == ::getpid() || ::kill(pid_t(journal.Pid), 0) == 0 || errno != ESRCH))
            hold = THold::Held;
    }
    struct stat held {
    }, now{};
    if (hold == THold::Abandoned && !readable)
        hold = THold::Foreign;
    if (hold == THold::Abandoned && (::fstat(fd, &held) != 0 || ::lstat(path.c_str(), &now) != 0 ||
                                     held.st_ino != now.st_ino || held.st_dev != now.st_dev))
        hold = THold::Gone; // replaced or removed by its save meanwhile
    if (hold != THold::Abandoned) {
        ::close(fd);
        fd = -1;
    }
    return hold;
}

std::string QuotedList(const std::vector<std::string>& names)
{
    std::string list;
    for (const std::string& name : names) {
        if (!list.empty())
            list += ", ";
        list += '"';
        list += name;
        list += '"';
    }
    return list;
}

void AppendNotice(std::string& notices, const std::string& line)
{
    if (!notices.empty())
        notices += '\n';
    notices += line;
}

bool InodeIs(const std::string& path, unsigned long long inode)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && info.st_ino == inode;
}

bool Exists(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Finishes or undoes the set of the journal at path, whose lock fd holds.
void RecoverLocked(const std::string& folder, const std::string& path, int fd, std::string& notices)
{
    TJournal journal;
    if (!ReadJournal(fd, journal))
        return;
    std::vector<std::string> finals;
    for (const TJournalPart& part : journal.Parts)
        finals.push_back(part.Final);
    if (!journal.Moving) {
        // Nothing moved yet: the set's temporary files are stale ones like any other.
        ::unlink(path.c_str());
        std::vector<std::string> names;
        for (const std::string& name : finals)
            names.push_back(folder + name);
        RemoveStaleTemporaries(names);
        return;
    }
    const std::size_t count = journal.Parts.size();
    // Where each file is: still in its temporary file, moved to its name, or neither.
    std::vector<bool> moved(count), pending(count);
    bool complete = true;
    for (std::size_t i = 0; i < count; ++i) {
        const TJournalPart& part = journal.Parts[i];
        pending[i] = InodeIs(folder + part.Temp, part.Inode);
        moved[i] = !pending[i] && InodeIs(folder + part.Final, part.Inode);
        complete = complete && (pending[i] || moved[i]);
    }
    bool failed = false;
    for (std::size_t i = 0; complete && i < count; ++i) {
        if (!pending[i])
            continue;
        const TJournalPart& part = journal.Parts[i];
        const std::string temp = folder + part.Temp, target = folder + part.Final;
        int error = 0;
        if (journal.Replace) {
            // Kept as the save would have kept it; without it the file cannot be put back.
            if (!part.Backup.empty() && !Exists(folder + part.Backup)) {
                [[maybe_unused]] const int linked = ::link(target.c_str(), (folder + part.Backup).c_str());
            }
            CopyOwner(target, temp);
            error = std::rename(temp.c_str(), target.c_str()) == 0 ? 0 : errno;
        } else {
            error = RenameNoReplace(temp, target);
        }
        if (error != 0) {
            complete = false;
            failed = error != EEXIST;
        } else {
            pending[i] = false;
            moved[i] = true;
        }
    }
    std::vector<std::string> kept; // names left with the set's file
    for (std::size_t i = 0; i < count; ++i) {
        const TJournalPart& part = journal.Parts[i];
        const std::string target = folder + part.Final, backup = folder + part.Backup;
        const bool haveBackup = !part.Backup.empty() && Exists(backup);
        if (complete) {
            if (haveBackup)
                ::unlink(backup.c_str());
            continue;
        }
        if (pending[i] && ::unlink((folder + part.Temp).c_str()) != 0)
            failed = true;
        if (haveBackup && (moved[i] || !Exists(target))) {
            if (std::rename(backup.c_str(), target.c_str()) != 0) {
                failed = true;
                if (moved[i])
                    kept.push_back(part.Final);
            }
        } else if (haveBackup) {
            ::unlink(backup.c_str()); // a second name of the file still in place
        } else if (moved[i] && !part.Backup.empty()) {
            kept.push_back(part.Final); // replaced where no hard link could keep the old file
        } else if (moved[i] && ::unlink(target.c_str()) != 0) {
            failed = true;
            kept.push_back(part.Final);
        }
    }
    SyncFolder(folder);
    // What could not be done now may succeed later (a folder read-only for a while).
    const bool journalStays = failed || ::unlink(path.c_str()) != 0;
    std::string line = "The interrupted save of " + QuotedList(finals) + (complete ? " was finished." : " was undone");
    if (!complete && kept.empty())
        line += '.';
    else if (!complete)
        line += "; " + QuotedList(kept) + (kept.size() == 1 ? " keeps the file" : " keep the files") + " it saved.";
    if (journalStays)
        line += " Its journal \"" + WithoutFolder(path) + "\" stays for the next save into the folder.";
    AppendNotice(notices, line);
}

std::set<std::string> NamesInJournals(int dirFd, const std::vector<std::string>& journals)
{
    std::set<std::string> names;
    for (const std::string& name : journals) {
        const int fd = OpenJournal(dirFd, name.c_str());
        if (fd < 0)
            continue;
        TJournal journal;
        if (ReadJournal(fd, journal))
            for (const TJournalPart& part : journal.Parts)
                for (const std::string* listed : {&part.Temp, &part.Backup})
                    if (!listed->empty())
                        names.insert(*listed);
        ::close(fd);
    }
    return names;
}

} // namespace

void RecoverInterruptedSets(const std::string& folder, std::string& notices)
{
    std::vector<std::string> journals;
    if (DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            if (IsJournalName(entry->d_name))
                journals.push_back(entry->d_name);
        ::closedir(dir);
    }
    const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    for (const std::string& name : journals) {
        int fd = -1;
        if (TakeJournal(prefix + name, false, fd) != THold::Abandoned)
            continue;
        RecoverLocked(prefix, prefix + name, fd, notices);
        ::close(fd);
    }
}

TSafeFileSet::TSafeFileSet(std::vector<std::string> fileNames) : fileNames_(std::move(fileNames))
{
    if (!fileNames_.empty()) {
        folder_ = FolderOf(fileNames_[0]);
        journalName_ = JournalNameFor(fileNames_[0]);
    }
}

TSafeFileSet::~TSafeFileSet() { RemoveJournal(); }

bool TSafeFileSet::WriteJournal(const std::string& text, bool replaceOld)
{
    const std::string& first = fileNames_[0];
    std::string temp;
    int fd = -1;
    for (unsigned attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = TempNameFor(first, attempt);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        ThrowFileError(first, Reason("cannot create the save journal", errno));
    // Locked before it takes its name, so that nobody ever sees it unlocked while this set lives.
    (void)::flock(fd, LOCK_EX | LOCK_NB);
    int error = 0;
    for (std::size_t done = 0; done < text.size() && error == 0;) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n > 0)
            done += std::size_t(n);
        else if (n == 0 || errno != EINTR)
            error = n == 0 ? ENOSPC : errno;
    }
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (error == 0)
        error = replaceOld ? (std::rename(temp.c_str(), journalName_.c_str()) == 0 ? 0 : errno)
                           : RenameNoReplace(temp, journalName_);
    if (error != 0) {
        ::unlink(temp.c_str());
        ::close(fd);
        if (error == EEXIST && !replaceOld)
            return false;
        ThrowFileError(first, Reason("cannot write the save journal", error));
    }
    SyncFolder(folder_);
    if (lockFd_ >= 0)
        ::close(lockFd_);
    lockFd_ = fd;
    owned_ = true;
    return true;
}

void TSafeFileSet::RemoveJournal() noexcept
{
    // Removed before the lock goes, so nobody takes a finished set for one cut short.
    if (owned_)
        ::unlink(journalName_.c_str());
    owned_ = false;
    if (lockFd_ >= 0)
        ::close(lockFd_);
    lockFd_ = -1;
}

bool TSafeFileSet::Reserve(bool wait, std::string& notices)
{
    if (fileNames_.empty() || owned_)
        return true;
    TJournal journal;
    journal.Pid = ::getpid();
    for (const std::string& name : fileNames_)
        journal.Parts.push_back({WithoutFolder(name), {}, {}, 0});
    const std::string text = JournalText(journal);
    // Each round either takes the name or finds it held; a journal that keeps vanishing and
    // coming back is taken as held.
    for (int round = 0; round < 1000; ++round) {
        if (WriteJournal(text, false))
            return true;
        int fd = -1;
        switch (TakeJournal(journalName_, wait, fd)) {
        case THold::Gone:
            continue;
        case THold::Abandoned:
            RecoverLocked(folder_, journalName_, fd, notices);
            ::close(fd);
            continue;
        case THold::Held:
            if (!wait)
                return false;
            // Only where the file system has no locks: TakeJournal could not wait.
            ::usleep(20000);
            continue;
        case THold::Foreign:
            if (!wait)
                return false;
            ThrowFileError(fileNames_[0],
                           "the file \"" + WithoutFolder(journalName_) + "\" is in the way of the save's journal");
        }
    }
    if (!wait)
        return false;
    ThrowFileError(fileNames_[0], "another save of these files does not end");
}

bool TSafeFileSet::Commit(std::vector<std::unique_ptr<TSafeFile>>& files, bool replace,
                          const std::function<void(std::size_t moved)>& afterMove)
{
    const std::size_t count = files.size();
    if (count != fileNames_.size())
        throw std::invalid_argument("TSafeFileSet::Commit: one file per name is needed");
    TJournal journal;
    journal.Pid = ::getpid();
    journal.Moving = true;
    journal.Replace = replace;
    for (std::size_t i = 0; i < count; ++i) {
        TJournalPart part;
        part.Final = WithoutFolder(fileNames_[i]);
        part.Temp = WithoutFolder(files[i]->TempName());
        struct stat info {};
        if (::lstat(files[i]->TempName().c_str(), &info) != 0)
            ThrowFileError(fileNames_[i], Reason("cannot find the finished file", errno));
        part.Inode = info.st_ino;
        if (replace && ::lstat(fileNames_[i].c_str(), &info) == 0 && !S_ISDIR(info.st_mode))
            part.Backup = WithoutFolder(TempNameFor(fileNames_[i], 0));
        journal.Parts.push_back(std::move(part));
    }
    WriteJournal(JournalText(journal), true);

    std::size_t moved = 0;
    std::string failure;
    bool taken = false;
    try {
        if (afterMove)
            afterMove(0);
        for (; moved < count; ++moved) {
            if (replace) {
                files[moved]->Commit(journal.Parts[moved].Backup.empty() ? std::string()
                                                                         : folder_ + journal.Parts[moved].Backup);
            } else if (!files[moved]->CommitNew()) {
                taken = true;
                break;
            }
            if (afterMove)
                afterMove(moved + 1);
        }
    } catch (const TFileError& error) {
        failure = error.what();
    }
    if (failure.empty() && !taken) {
        // Every name in place on disk before the journal that would undo them goes.
        SyncFolder(folder_);
        files.clear(); // drops the kept old files
        RemoveJournal();
        return true;
    }
    std::vector<std::string> kept;
    for (std::size_t i = moved; i-- > 0;)
        if (!files[i]->Undo())
            kept.insert(kept.begin(), journal.Parts[i].Final);
    files.clear();
    bool left = !kept.empty();
    for (const TJournalPart& part : journal.Parts)
        left = left || Exists(folder_ + part.Temp);
    if (!left) {
        RemoveJournal();
        if (taken)
            return false;
        throw TFileError(failure);
    }
    // The journal stays, unlocked, for the next save into the folder to finish or undo the set.
    ::close(lockFd_);
    lockFd_ = -1;
    owned_ = false;
    if (failure.empty())
        failure = fileNames_[moved] + ": the name was taken meanwhile";
    if (!kept.empty())
        failure += "; left holding the new file" + std::string(kept.size() == 1 ? ": " : "s: ") + QuotedList(kept);
    failure += "; the journal \"" + WithoutFolder(journalName_) +
               "\" and the temporary files stay for the next save into the folder to finish or undo the set";
    throw TFileError(failure);
}
