#include "app/progress_bar_reporter.h"

#include <algorithm>

#include <QCoreApplication>
#include <QProgressBar>

void TProgressBarReporter::SetMaximum(int maximum)
{
    // QProgressBar shows a busy bar for a range of 0 to 0; the core means "nothing to do" by it.
    bar_.setRange(0, maximum > 0 ? maximum : 1);
}

void TProgressBarReporter::SetPosition(int position)
{
    position_ = position;
    bar_.setValue(std::clamp(position, bar_.minimum(), bar_.maximum()));
}

int TProgressBarReporter::Position() const { return position_; }

void TProgressBarReporter::ProcessMessages()
{
    QCoreApplication::processEvents();
    if (cancelRequested_) {
        cancelRequested_ = false;
        throw TWorkCancelled();
    }
}
