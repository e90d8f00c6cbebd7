#include "app/status_panels.h"

#include <algorithm>

#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>
#include <QToolButton>

#include "app/progress_bar_reporter.h"

namespace {

constexpr std::array<int, 4> kStatusWidths = {200, 200, 200, 100};
// The progress bar keeps at least this much beside its Cancel button, the file panels this much.
constexpr int kMinProgressWidth = 120;
constexpr int kMinFilePanelWidth = 40;

} // namespace

TStatusPanels::TStatusPanels(QStatusBar& bar) : QObject(&bar), bar_(bar)
{
    bar.setObjectName("StatusBar1");
    bar.setFixedHeight(kHeight);
    int x = 0;
    for (std::size_t i = 0; i < panels_.size(); ++i) {
        panels_[i] = new QLabel(&bar);
        panels_[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        panels_[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panels_[i]->setIndent(3);
        panels_[i]->setGeometry(x, 0, kStatusWidths[i], kHeight);
        x += kStatusWidths[i];
    }
    progressBar_ = new QProgressBar(&bar);
    progressBar_->setObjectName("ProgressBar1");
    progressBar_->setTextVisible(false);
    progressBar_->setRange(0, 1);
    progressBar_->setValue(0);
    progress_ = std::make_unique<TProgressBarReporter>(*progressBar_);
    cancelButton_ = new QToolButton(&bar);
    cancelButton_->setObjectName("CancelButton");
    cancelButton_->setText(tr("Cancel"));
    cancelButton_->setToolTip(tr("Stop the running load or bake and put back what it changed (Esc)"));
    cancelButton_->setFocusPolicy(Qt::NoFocus);
    cancelButton_->hide();
    connect(cancelButton_, &QToolButton::clicked, this, &TStatusPanels::CancelClicked);
    bar.installEventFilter(this);
}

TStatusPanels::~TStatusPanels() = default;

void TStatusPanels::ShowTexts(const std::array<QString, 4>& texts)
{
    for (std::size_t i = 0; i < texts.size(); ++i) {
        panels_[i]->setText(texts[i]);
        panels_[i]->setToolTip(texts[i]);
    }
    // The source panel may widen for a longer text.
    Place();
}

void TStatusPanels::BeginWork()
{
    working_ = true;
    progress_->ClearCancel();
    progressBar_->setTextVisible(false);
    cancelButton_->show();
    Place();
}

void TStatusPanels::EndWork(bool cancelled)
{
    progress_->ClearCancel();
    progress_->SetPosition(0);
    working_ = false;
    cancelButton_->hide();
    Place();
    if (cancelled) {
        // Said where the progress was shown, until the next long command.
        progressBar_->setFormat(tr("Cancelled"));
        progressBar_->setTextVisible(true);
    }
}

bool TStatusPanels::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && watched == &bar_)
        Place();
    return QObject::eventFilter(watched, event);
}

void TStatusPanels::Place()
{
    std::array<int, 4> widths = kStatusWidths;
    const int design = kStatusWidths[0] + kStatusWidths[1] + kStatusWidths[2] + kStatusWidths[3];
    // A bar narrower than the design (a large scale factor on a small screen): the three file
    // panels give up width, the size panel keeps its text, the progress bar and its Cancel
    // button keep room to be seen.
    const int cancelWidth = cancelButton_->sizeHint().width() + 8;
    const int fit = bar_.width() - (kMinProgressWidth + cancelWidth + 19);
    if (fit < design) {
        widths[3] = std::max(kStatusWidths[3] * fit / design, panels_[3]->sizeHint().width());
        const int rest = std::max(0, fit - widths[3]);
        for (std::size_t i = 0; i < 3; ++i)
            widths[i] = std::max(kMinFilePanelWidth, kStatusWidths[i] * rest / (design - kStatusWidths[3]));
    }
    // A source text longer than its panel (a note on its camera) takes room from the progress
    // bar, which keeps some.
    constexpr int kKeptBarWidth = 80;
    const int used = widths[0] + widths[1] + widths[2] + widths[3];
    widths[2] += std::clamp(panels_[2]->sizeHint().width() - widths[2], 0,
                            std::max(0, bar_.width() - used - kKeptBarWidth - 19));
    int left = 2;
    for (std::size_t i = 0; i < panels_.size(); ++i) {
        panels_[i]->setGeometry(left - 2, 0, widths[i], bar_.height());
        left += widths[i];
    }
    const int room = bar_.width() - left - 4;
    int barWidth = room > 0 ? bar_.width() - left - 15 : 0;
    const int height = std::max(0, bar_.height() - 4);
    if (cancelButton_->isVisible() || working_) {
        // While work runs its Cancel button takes the right end of the bar's room.
        const int buttonWidth = std::min(barWidth, cancelWidth);
        barWidth -= buttonWidth + 2;
        cancelButton_->setGeometry(left + std::max(0, barWidth) + 2, 1, buttonWidth, bar_.height() - 2);
    }
    progressBar_->setGeometry(left, 2, std::max(0, barWidth), height);
}
