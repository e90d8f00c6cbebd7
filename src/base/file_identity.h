#pragma once

#include <cstdint>
#include <string>

// What tells a file apart from every other and from its own earlier contents: the path with
// every link and "." or ".." resolved, the device and inode it names, its size and its
// modification time. Two opens that find the same identity read the same bytes, unless the
// file was rewritten within one tick of the clock and to the same size.
struct TFileIdentity {
    std::string CanonicalPath;
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    std::int64_t Size = 0;
    std::int64_t ModifiedNs = 0; // nanoseconds since the epoch

    // Empty: nothing known, equal to no file.
    bool Empty() const { return CanonicalPath.empty(); }
    bool operator==(const TFileIdentity&) const = default;
};

// The identity of the regular file fileName names now. Empty when there is no such file or it
// cannot be resolved; never throws, so the caller's own read reports the failure in its words.
TFileIdentity FileIdentityOf(const std::string& fileName);

// Whether a and b are the same known file as it was: false when either is empty.
inline bool SameFile(const TFileIdentity& a, const TFileIdentity& b) { return !a.Empty() && a == b; }
