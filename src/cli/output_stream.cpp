/*
 * Collects stream output in a fixed buffer and hands it to a file descriptor. Characters arrive
 * through overflow and xsputn, Drain empties the buffer through WriteAll, and Close drains a last
 * time. They share error_, which keeps the first failure and blocks later writes.
 */
#include "cli/output_stream.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

TFdOutputBuffer::TFdOutputBuffer(int fd, bool lineBuffered) : fd_(fd), lineBuffered_(lineBuffered)
{
    setp(buffer_.data(), buffer_.data() + buffer_.size());
}

// The result is lost here, so an owner that must know of a failure calls Close itself first.
TFdOutputBuffer::~TFdOutputBuffer() { Close(); }

bool TFdOutputBuffer::WriteAll(const char* data, std::size_t size)
{
    if (error_ != 0)
        return false;
    while (size > 0) {
        const ssize_t n = ::write(fd_, data, size);
        // A signal may interrupt the call before a byte is written; that is no failure, so it is
        // tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of 0 bytes sets no errno, so EIO stands in: error_ must not stay 0 after a
            // failure.
            error_ = n < 0 ? errno : EIO;
            return false;
        }
        // write may take only part: 60 of 100 bytes leaves 40 for the next round.
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

bool TFdOutputBuffer::Drain()
{
    const bool written = WriteAll(pbase(), std::size_t(pptr() - pbase()));
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return written;
}

TFdOutputBuffer::int_type TFdOutputBuffer::overflow(int_type c)
{
    if (!Drain())
        return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    if (lineBuffered_ && c == '\n' && !Drain())
        return traits_type::eof();
    return c;
}

std::streamsize TFdOutputBuffer::xsputn(const char* data, std::streamsize size)
{
    // Without this, small texts would still fit the buffer and count as written.
    if (error_ != 0)
        return 0;
    const std::size_t count = std::size_t(size);
    if (count <= std::size_t(epptr() - pptr())) {
        std::memcpy(pptr(), data, count);
        pbump(int(count));
    } else if (!Drain() || !WriteAll(data, count)) {
        return 0;
    }
    if (lineBuffered_ && std::memchr(data, '\n', count) && !Drain())
        return 0;
    return size;
}

int TFdOutputBuffer::sync() { return Drain() ? 0 : -1; }

bool TFdOutputBuffer::Close()
{
    if (fd_ < 0)
        return error_ == 0;
    const bool drained = Drain();
    // The close may report what a write could not yet know (a file system that writes late).
    if (::close(fd_) != 0 && error_ == 0)
        error_ = errno;
    // Marks the buffer closed, so the destructor's call does not close a reused descriptor number.
    fd_ = -1;
    return drained && error_ == 0;
}

std::string OutputFailureReason(const std::ostream& out)
{
    if (const auto* buffer = dynamic_cast<const TFdOutputBuffer*>(out.rdbuf()); buffer && buffer->Error() != 0)
        return std::strerror(buffer->Error());
    return "the output stream failed";
}
