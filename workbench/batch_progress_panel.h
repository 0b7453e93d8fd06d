// The batch's progress bar with the speed and the time left beside it: shown from Start, showing
// the final figures when the batch ends (the bar then says how many files were done, failed,
// stopped and not started, in a warning colour unless all were done), until the user's next
// action dismisses them. Screen readers hear the figures: the speed label's name is its text, and at the end the
// bar's and the panel's names carry the outcome. The figures are redrawn at
// most a few times a second however often the worker reports; the last ones are always shown.
// Where the desktop offers it (a launcher that listens on the session bus), the taskbar entry
// shows the batch's progress too.
#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <vector>

#include "workbench/batch_progress.h"

class QLabel;
class QProgressBar;
class QTimer;

namespace vorn {

class BatchProgressPanel : public QWidget {
    Q_OBJECT
public:
    // `clockMs` drives both the figures and the pace of redrawing; a steady clock unless given.
    explicit BatchProgressPanel(QWidget* parent, BatchProgress::Clock clockMs = {});
    ~BatchProgressPanel() override;
    // Another clock, for a staged batch; between batches only, as the figures start afresh.
    void SetClock(BatchProgress::Clock clockMs);

    BatchProgress& Figures() { return m_figures; }
    const BatchProgress& Figures() const { return m_figures; }
    QProgressBar* Bar() const { return m_bar; }
    QLabel* RateLabel() const { return m_rate; }

    // Start of a batch: the sizes by job index (BatchProgress::kSkipped for skipped jobs).
    void Begin(const std::vector<int64_t>& jobSizes);
    // The figures changed: redrawn now, or soon when they were redrawn a moment ago.
    void Changed();
    // Draws the present figures at once.
    void ShowNow();
    // The batch has ended: the final figures at once, kept until Dismiss or the next Begin.
    // `leftTheList`: how many of its files were in rows deleted during it.
    void End(int leftTheList = 0);
    // The user has moved on: the final figures go. Nothing while a batch runs.
    void Dismiss();
    // A note shown in place of the speed while it is set (the file in hand being flushed to disk,
    // a stop that waits for that); empty to show the speed again.
    void SetNote(const QString& note);
    // No batch came of Start after all: hidden at once.
    void Abandon();

    // The texts, for the screenshots and the tests.
    static QString RateText(std::optional<double> bytesPerSecond, std::optional<int64_t> secondsLeft,
                            bool stopped);
    static QString DurationText(int64_t seconds);
    // "完成 1 · 失败 2": the counts that are not 0; "完成 0" when all are.
    // With `leftTheList`, how many of them were in rows deleted meanwhile.
    static QString OutcomeText(int done, int failed, int stopped, int notStarted, int leftTheList = 0);

private:
    void Redraw();
    void ShowOutcome(bool shown, int leftTheList = 0);
    void TellLauncher(bool visible, double share);

    BatchProgress::Clock m_clock;
    BatchProgress m_figures;
    QProgressBar* m_bar;
    QLabel* m_rate;
    QTimer* m_redrawTimer;
    int64_t m_lastRedrawMs = 0;
    bool m_redrawnOnce = false;
    bool m_launcherShows = false;
    QString m_note;  // the taskbar entry was last told to show progress
};

}  // namespace vorn
