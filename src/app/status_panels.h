#pragma once

#include <array>
#include <memory>

#include <QObject>
#include <QString>

class QLabel;
class QProgressBar;
class QStatusBar;
class QToolButton;
class TProgressBarReporter;

// What the main window's status bar ("StatusBar1") shows: four text panels ("StatusPanel0" to
// "StatusPanel3"), the progress bar of a load or a bake ("ProgressBar1") and, while one runs,
// its Cancel button ("CancelButton"), all placed again whenever the bar's size changes.
class TStatusPanels final : public QObject {
    Q_OBJECT
public:
    static constexpr int kHeight = 19;

    // Fills bar, which must outlive this.
    explicit TStatusPanels(QStatusBar& bar);
    ~TStatusPanels() override;

    // Each text also the tooltip of its panel; the source panel (2) widens for a text longer
    // than it into the progress bar's room, leaving the bar some.
    void ShowTexts(const std::array<QString, 4>& texts);
    // The reporter behind the progress bar, for the core's long steps.
    TProgressBarReporter& Progress() { return *progress_; }
    // Work starts: no cancel asked for, the Cancel button shown.
    void BeginWork();
    // Work ended: the bar back at its start, the Cancel button hidden; "Cancelled" on the bar
    // when the work was cancelled, until the next work begins.
    void EndWork(bool cancelled);
    // Places the panels, the progress bar and the Cancel button for the bar's width now.
    void Place();

signals:
    void CancelClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QStatusBar& bar_;
    std::array<QLabel*, 4> panels_ = {};
    QProgressBar* progressBar_ = nullptr;
    QToolButton* cancelButton_ = nullptr;
    std::unique_ptr<TProgressBarReporter> progress_;
    bool working_ = false;
};
