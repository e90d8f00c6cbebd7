/*
 * Moves a cursor through a span of bytes and assembles little-endian and big-endian numbers from
 * it. The multi-byte reads go through Bytes, and Bytes, Skip and U8 call Need before they move the
 * cursor, so a failed read leaves it where it was. The cursor never passes the end of the data,
 * and the unsigned subtractions in Remaining and Need depend on that.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "imageio/picture.h"

// A bounds-checked cursor over a file held in memory. Every read that would pass the end throws
// TFileError naming the file, so the readers never look outside their buffer.
class ByteReader {
public:
    // Keeps a view of data, not a copy, so the buffer must outlive the reader; the name is copied.
    ByteReader(std::span<const std::uint8_t> data, const std::string& name) : data_(data), name_(name) {}

    std::size_t Offset() const { return pos_; }
    std::size_t Remaining() const { return data_.size() - pos_; }

    [[noreturn]] void Fail(const std::string& problem) const { ThrowFileError(name_, problem); }

    void Seek(std::size_t offset, const char* what = "data")
    {
        // An offset equal to the size is allowed and leaves nothing to read.
        if (offset > data_.size())
            Fail(std::string(what) + " lies past the end of the file");
        pos_ = offset;
    }
    void Skip(std::size_t count, const char* what = "data")
    {
        Need(count, what);
        pos_ += count;
    }
    // The next count bytes; the cursor moves past them.
    std::span<const std::uint8_t> Bytes(std::size_t count, const char* what = "data")
    {
        Need(count, what);
        auto result = data_.subspan(pos_, count);
        pos_ += count;
        return result;
    }
    std::uint8_t U8(const char* what = "data")
    {
        Need(1, what);
        return data_[pos_++];
    }
    std::uint16_t U16LE(const char* what = "data")
    {
        auto b = Bytes(2, what);
        return std::uint16_t(b[0] | (b[1] << 8));
    }
    std::uint32_t U32LE(const char* what = "data")
    {
        auto b = Bytes(4, what);
        return std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16) |
               (std::uint32_t(b[3]) << 24);
    }
    std::uint16_t U16BE(const char* what = "data")
    {
        auto b = Bytes(2, what);
        return std::uint16_t((b[0] << 8) | b[1]);
    }
    std::uint32_t U32BE(const char* what = "data")
    {
        auto b = Bytes(4, what);
        return (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) |
               std::uint32_t(b[3]);
    }

private:
    void Need(std::size_t count, const char* what) const
    {
        // Compares with what is left instead of adding count to pos_, a sum that could wrap for a
        // huge count.
        if (count > data_.size() - pos_)
            Fail(std::string("the file ends inside the ") + what);
    }

    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
    std::string name_;
};
