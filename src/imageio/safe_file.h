#pragma once

#include <cstdint>
#include <span>
#include <string>

// Writing a file so that a failure never destroys what is there: the bytes go to a temporary
// file in the target's own folder, which is flushed to disk and renamed over the target only
// once everything was written. Until then an existing file of that name stays as it was, and a
// failed write removes the temporary file again. Every error is an ImageError whose message
// begins with the target's name ("out/tex.png: cannot write the file (No space left on device)").
//
// The renamed file gets the permissions a newly created file would get (0666 less the umask);
// replacing a symbolic link replaces the link itself, not the file it points to.
class TSafeFile {
public:
    // Creates the temporary file beside fileName. Throws when the folder is missing or refuses
    // new files.
    explicit TSafeFile(const std::string& fileName);
    // Removes the temporary file unless Commit succeeded.
    ~TSafeFile();

    TSafeFile(const TSafeFile&) = delete;
    TSafeFile& operator=(const TSafeFile&) = delete;

    // Appends bytes to the temporary file. Throws on a short or failed write (a full disk).
    void Write(std::span<const std::uint8_t> bytes);

    // Flushes and closes the temporary file and renames it to the target name. Throws when
    // that fails, in which case the temporary file is removed and the target is untouched.
    void Commit();

    const std::string& FileName() const { return fileName_; }

private:
    void Discard() noexcept;

    std::string fileName_;
    std::string tempName_;
    int fd_ = -1;
    bool committed_ = false;
};

// The whole of bytes as the file fileName, through a TSafeFile.
void WriteFileSafely(const std::string& fileName, std::span<const std::uint8_t> bytes);
