#pragma once

#include <ostream>
#include <string>

#include "base/progress.h"

// A progress line on the error stream, redrawn in place, shown only when enabled (the program
// enables it when stderr is a terminal); cleared when the reporter goes.
class StderrProgress final : public ProgressReporter {
public:
    StderrProgress(std::string label, std::ostream& err, bool enabled);
    ~StderrProgress() override;

    void SetMaximum(int maximum) override;
    void SetPosition(int position) override;
    int Position() const override { return position_; }
    void ProcessMessages() override {}

private:
    void Draw();

    std::string label_;
    std::ostream& err_;
    bool enabled_;
    bool drawn_ = false;
    int maximum_ = 0;
    int position_ = 0;
    int lastPercent_ = -1;
};
