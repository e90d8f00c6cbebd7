#pragma once

#include <cstdint>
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
// The temporary file is named ".<name>.<pid>.<n>-<attempt>.tmp". Creating one for a name first
// removes the temporary files of that name left by processes that no longer run (a killed save).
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
    // keepOld a file that is replaced stays reachable until Undo or the destructor.
    void Commit(bool keepOld = false);

    // Finishes the file and moves it to the target name only if no entry of that name exists,
    // atomically: two processes can never both take one name. Returns false when the name is
    // taken (the temporary file is removed; a retry needs a new TSafeFile, whose content may
    // name the file). Throws on any other failure, the temporary file removed.
    bool CommitNew();

    // After a successful commit, puts back what the target name held before: the kept old file
    // (Commit with keepOld) or no file at all. Never throws; used when a set of files fails.
    void Undo() noexcept;

    const std::string& FileName() const { return fileName_; }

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

// Removes the temporary files of any of these names left by processes that no longer run, each
// folder read once: what creating a TSafeFile for each name does, for a save of many files.
// Failures change nothing and are not reported.
void RemoveStaleTemporaries(const std::vector<std::string>& fileNames);
