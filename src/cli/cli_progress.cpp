/*
 * Redraws one status line in place, writing only when the whole percentage differs from the last
 * one drawn, and wipes it on destruction if anything was drawn.
 */
#include "cli/cli_progress.h"

#include <cstdio>
#include <utility>

StderrProgress::StderrProgress(std::string label, std::ostream& err, bool enabled)
    : label_(std::move(label)), err_(err), enabled_(enabled)
{}

StderrProgress::~StderrProgress()
{
    if (drawn_)
        err_ << "\r\033[K";
}

void StderrProgress::SetMaximum(int maximum)
{
    maximum_ = maximum;
    Draw();
}

void StderrProgress::SetPosition(int position)
{
    position_ = position;
    Draw();
}

void StderrProgress::Draw()
{
    if (!enabled_ || maximum_ <= 0)
        return;
    // 100LL widens the product before the division, so a large position cannot overflow int; 1 of
    // 3 gives 33.
    const int percent = int(100LL * position_ / maximum_);
    if (percent == lastPercent_)
        return;
    lastPercent_ = percent;
    char line[16];
    std::snprintf(line, sizeof line, " %3d%%", percent);
    err_ << "\r" << label_ << line << std::flush;
    drawn_ = true;
}
