#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

// Writing a file so that a failure never destroys what is there: the bytes go to a temporary
// file in the target's own folder, which is flushed to disk and renamed to the target only once
// everything was written. Until then an existing file of that name stays as it was, and a failed
// write removes the temporary file again. Every error is an TFileError whose message begins with
// the target's name ("out/tex.png: cannot write the file (No space left on device)").
//
// A new file gets the permissions a newly created file would get (0666 less the umask); a file
// that replaces a regular file keeps that file's permissions, and its owner and group where the
// process may set them. Replacing a symbolic link replaces the link itself, not the file it
// points to.
//
// The temporary file is named ".<name>.<pid>.<n>-<attempt>.tmp" (the name cut to its first
// kTempNameKept bytes). Creating one for a name first removes the temporary files left by
// processes that no longer run (a killed save) for that name and every name its numbering gives
// (IsNumberedName: "o.psd" also clears those of "o_001.psd").
class TSafeFile {
public:
    // Creates the temporary file beside fileName. Throws, before anything is written, when the
    // name is too long for its folder, or the folder is missing or refuses new files.
    // removeStale false leaves the killed saves' temporary files to a RemoveStaleTemporaries the
    // caller made for a whole set of names.
    explicit TSafeFile(const std::string& fileName, bool removeStale = true);
    // Removes the temporary file unless Commit succeeded; drops the kept old file (KeepOld).
    ~TSafeFile();

    TSafeFile(const TSafeFile&) = delete;
    TSafeFile& operator=(const TSafeFile&) = delete;

    // Appends bytes to the temporary file. Throws on a short or failed write (a full disk).
    void Write(std::span<const std::uint8_t> bytes);

    // Flushes and closes the temporary file; Commit does it when it was not done. Throws when
    // that fails, the temporary file then removed.
    void Finish();

    // Finishes the file and renames it to the target name, replacing what is there. Throws when
    // that fails, in which case the temporary file is removed and the target is untouched. With
    // keepOldAs (a name in the target's folder) a file that is replaced stays reachable under
    // that name, a hard link, until Undo or the destructor.
    void Commit(const std::string& keepOldAs = {});

    // Finishes the file and moves it to the target name only if no entry of that name exists,
    // atomically: two processes can never both take one name. Returns false when the name is
    // taken (the temporary file is removed; a retry needs a new TSafeFile, whose content may
    // name the file). Throws on any other failure, the temporary file removed.
    bool CommitNew();

    // After a successful commit, puts back what the target name held before: the kept old file
    // (Commit with keepOldAs) or no file at all. Never throws; used when a set of files fails.
    // Returns false when the name still holds the new file (a folder that refuses the change,
    // or an old file that could not be kept).
    bool Undo() noexcept;

    const std::string& FileName() const { return fileName_; }
    // The temporary file's name, with the target's folder; empty once committed or discarded.
    const std::string& TempName() const { return tempName_; }

private:
    void Discard() noexcept;
    void CopyOwnerOf(const std::string& name);

    std::string fileName_;
    std::string tempName_;
    std::string oldName_; // a hard link to the replaced file (Commit with keepOld)
    int fd_ = -1;
    bool committed_ = false;
    bool replacedNothing_ = false;
};

// The whole of bytes as the file fileName, through a TSafeFile.
void WriteFileSafely(const std::string& fileName, std::span<const std::uint8_t> bytes);

// Throws TFileError naming fileName, before anything is written, when its last component is
// longer than its folder allows or the whole path longer than the system allows.
void CheckFileNameLength(const std::string& fileName);

// How much of the target's name the temporary names keep.
inline constexpr std::size_t kTempNameKept = 100;

// Removes the temporary files of any of these names, and of every name their numbering gives,
// left by processes that no longer run, each folder read once: what creating a TSafeFile for
// each name does, for a save of many files. Files that a save set's journal (TSafeFileSet)
// names stay for its recovery. Failures change nothing and are not reported.
void RemoveStaleTemporaries(const std::vector<std::string>& fileNames);

// A set of files that take their names all or nothing, also when the process is killed or the
// folder refuses changes part way. Every name lies in one folder. The set's journal beside the
// first name (".<first name>.journal", the name cut as in temporary names) is written when the
// set is reserved, listing the names, and again before the first file moves, listing each
// file's temporary name and, for a file it replaces, a hard link that keeps the old one. Each
// version is written to a temporary file, flushed and renamed into place, and the folder
// flushed. It is removed once every file is in place. The saving process holds a lock on the
// journal meanwhile; a journal that nobody holds was left by a save cut short, which
// RecoverInterruptedSets finishes or undoes.
class TSafeFileSet {
public:
    // The set of these names; nothing is written yet.
    explicit TSafeFileSet(std::vector<std::string> fileNames);
    // Removes the journal unless Commit did (or left it for a recovery).
    ~TSafeFileSet();

    TSafeFileSet(const TSafeFileSet&) = delete;
    TSafeFileSet& operator=(const TSafeFileSet&) = delete;

    // Creates the journal, so that no other set save takes the same first name meanwhile.
    // Returns false when another save holds it; with wait, waits for that save to end instead.
    // A journal left by a save cut short is recovered on the way, its notice appended to
    // notices. Throws TFileError naming the first file when the journal cannot be written.
    bool Reserve(bool wait, std::string& notices);

    // Moves files[i], finished temporary files (TSafeFile::Finish) of the i-th name, into place,
    // in order, replacing what is there with replace, else taking only free names: when a name
    // was taken meanwhile, every file already moved is removed again, the temporary files and
    // the journal go, and Commit returns false. On any other failure it takes back what it can
    // and throws TFileError naming the file that failed and, when something could not be taken
    // back, every name left holding its new file and that the journal stays for the next save.
    // Empties files. afterMove(k), when given, runs once the journal is written (k = 0) and after
    // the k-th file moved (for tests).
    bool Commit(std::vector<std::unique_ptr<TSafeFile>>& files, bool replace,
                const std::function<void(std::size_t moved)>& afterMove = {});

private:
    bool WriteJournal(const std::string& text, bool replaceOld);
    void RemoveJournal() noexcept;

    std::vector<std::string> fileNames_;
    std::string folder_;
    std::string journalName_;
    int lockFd_ = -1; // the journal in place, locked while this set owns it
    bool owned_ = false;
};

// Finishes every set save into folder ("" the working folder) that was cut short, when each of
// its files is in place or still in its temporary file, else puts back what the set replaced
// and removes what it added; appends a line naming the set's files and what became of them to
// notices (after a "\n" when it is not empty). Journals held by a running save stay. Never
// throws.
void RecoverInterruptedSets(const std::string& folder, std::string& notices);
