#pragma once

#include "base/progress.h"

class QProgressBar;

// The window's progress bar behind the core's ProgressReporter. ProcessMessages lets every
// pending window message run (QCoreApplication::processEvents), so the bar moves and the window
// repaints while a load or a bake works on the one thread. A cancel asked for meanwhile (a click or
// a key handled by that pump) ends the work there with TWorkCancelled.
class TProgressBarReporter final : public ProgressReporter {
public:
    explicit TProgressBarReporter(QProgressBar& bar) : bar_(bar) {}

    void SetMaximum(int maximum) override;
    void SetPosition(int position) override;
    int Position() const override;
    void ProcessMessages() override;

    // The next ProcessMessages throws TWorkCancelled; ClearCancel forgets the request.
    void RequestCancel() { cancelRequested_ = true; }
    void ClearCancel() { cancelRequested_ = false; }

private:
    QProgressBar& bar_;
    // Kept here: QProgressBar ignores values outside its range, the core may still count on them.
    int position_ = 0;
    bool cancelRequested_ = false;
};
