#pragma once

#include <string>

#include "base/progress.h"

// A progress line on stderr, redrawn in place, shown only when stderr is a terminal.
class StderrProgress final : public ProgressReporter {
public:
    explicit StderrProgress(std::string label);
    ~StderrProgress() override;

    void SetMaximum(int maximum) override;
    void SetPosition(int position) override;
    int Position() const override { return position_; }
    void ProcessMessages() override {}

private:
    void Draw();

    std::string label_;
    bool enabled_;
    bool drawn_ = false;
    int maximum_ = 0;
    int position_ = 0;
    int lastPercent_ = -1;
};
