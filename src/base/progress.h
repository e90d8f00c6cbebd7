#pragma once

#include <exception>

// Thrown by a reporter, from SetPosition or ProcessMessages, to stop the work at that step when
// the user cancels it. The work passes it on: whoever started the work puts back what it had
// changed. Reporters that nobody can cancel (the CLI's, NullProgress) never throw it.
class TWorkCancelled final : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

// What long computations (loading, smoothing, baking) report to. The window puts its progress
// bar and message pump behind it, the CLI a line on stderr; NullProgress does nothing.
class ProgressReporter {
public:
    virtual ~ProgressReporter() = default;
    virtual void SetMaximum(int maximum) = 0;
    virtual void SetPosition(int position) = 0;
    virtual int Position() const = 0;
    // Lets pending window messages run; called after every change so the window repaints.
    virtual void ProcessMessages() = 0;
};

class NullProgress final : public ProgressReporter {
public:
    void SetMaximum(int) override {}
    void SetPosition(int position) override { position_ = position; }
    int Position() const override { return position_; }
    void ProcessMessages() override {}

private:
    int position_ = 0;
};
