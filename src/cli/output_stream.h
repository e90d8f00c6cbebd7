#pragma once

// The commands' standard output, written so that a failed write is seen and its reason kept: a
// full disk or a closed pipe end must turn into exit status 1, not a half document claimed as
// success.

#include <array>
#include <ostream>
#include <streambuf>
#include <string>

// A buffer over a file descriptor it does not own until Close. It remembers the errno of its
// first failed write; after that every write fails, so the stream over it turns bad and stays so.
class TFdOutputBuffer final : public std::streambuf {
public:
    // lineBuffered: each line is handed to the descriptor when it ends (for a terminal).
    TFdOutputBuffer(int fd, bool lineBuffered);
    ~TFdOutputBuffer() override;
    TFdOutputBuffer(const TFdOutputBuffer&) = delete;
    TFdOutputBuffer& operator=(const TFdOutputBuffer&) = delete;

    // Writes what is buffered and closes the descriptor; false when a write or the close failed
    // (Error() says why). Closing twice does nothing more.
    bool Close();
    // The errno of the first failure, 0 when none.
    int Error() const { return error_; }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* data, std::streamsize size) override;
    int sync() override;

private:
    bool WriteAll(const char* data, std::size_t size);
    bool Drain();

    int fd_;
    bool lineBuffered_;
    int error_ = 0;
    std::array<char, 65536> buffer_{};
};

// The reason out failed, for "cannot write the output (REASON)": the errno text of a
// TFdOutputBuffer's failure, or a general one for any other stream.
std::string OutputFailureReason(const std::ostream& out);
