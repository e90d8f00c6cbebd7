#include "cli/cli_progress.h"

#include <cstdio>

#include <unistd.h>

StderrProgress::StderrProgress(std::string label) : label_(std::move(label)), enabled_(::isatty(STDERR_FILENO) != 0) {}

StderrProgress::~StderrProgress()
{
    if (drawn_)
        std::fputs("\r\033[K", stderr);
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
    const int percent = int(100LL * position_ / maximum_);
    if (percent == lastPercent_)
        return;
    lastPercent_ = percent;
    std::fprintf(stderr, "\r%s %3d%%", label_.c_str(), percent);
    std::fflush(stderr);
    drawn_ = true;
}
