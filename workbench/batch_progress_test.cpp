// The batch's progress figures (driven with a clock of the test's own) and the panel that shows
// them: what it says, and that it redraws at a bounded pace but always shows the final figures.
#include <QAccessible>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QtTest>

#include <cstdint>
#include <optional>
#include <vector>

#include "workbench/batch_progress.h"
#include "workbench/batch_progress_panel.h"

using namespace vorn;

Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(std::optional<int64_t>)

class BatchProgressTest : public QObject {
    Q_OBJECT

    int64_t m_now = 0;
    BatchProgress::Clock Clock() {
        return [this] { return m_now; };
    }

private slots:
    void init() {
        m_now = 0;
        QLocale::setDefault(QLocale::c());
    }

    // Jobs of 1000, (skipped), 3000 and 6000 bytes: one done, one failing at once, one done in
    // steps. Failed files count whole for the bar but not for the speed.
    void figuresOfABatchOfKnownSizes() {
        BatchProgress figures(Clock());
        figures.Begin({1000, BatchProgress::kSkipped, 3000, 6000});
        QCOMPARE(figures.TotalBytes(), 10000);
        QCOMPARE(figures.DoneBytes(), 0);
        QCOMPARE(figures.Permille(), 0);
        QCOMPARE(figures.SecondsLeft(), std::nullopt);  // nothing to tell the speed by yet

        figures.JobStarted(0);
        m_now = 1000;
        figures.JobPercent(50);
        QCOMPARE(figures.DoneBytes(), 500);
        QCOMPARE(figures.BytesPerSecond(), 500.0);
        QCOMPARE(figures.SecondsLeft(), std::nullopt);  // a second tells too little

        m_now = 2000;
        figures.JobPercent(100);
        figures.JobEnded(0, true);
        QCOMPARE(figures.DoneBytes(), 1000);
        QCOMPARE(figures.SecondsLeft(), 18);

        figures.JobStarted(2);
        figures.JobEnded(2, false);  // e.g. unreadable: over at once, nothing encrypted
        QCOMPARE(figures.DoneBytes(), 4000);
        QCOMPARE(figures.Permille(), 400);
        QCOMPARE(figures.BytesPerSecond(), 500.0);
        QCOMPARE(figures.SecondsLeft(), 12);

        figures.JobStarted(3);
        m_now = 3000;
        figures.JobPercent(10);
        QCOMPARE(figures.DoneBytes(), 4600);
        QCOMPARE(figures.SecondsLeft(), 11);  // 5400 bytes at 1600 B / 3 s

        m_now = 4000;
        figures.JobPercent(100);
        figures.JobEnded(3, true);
        figures.JobEnded(3, true);  // told twice, counted once
        QCOMPARE(figures.DoneBytes(), 10000);
        QCOMPARE((QList<int>{figures.JobsDone(), figures.JobsFailed(), figures.JobsStopped(),
                             figures.JobsNotStarted()}),
                 (QList<int>{2, 1, 0, 0}));
        QCOMPARE(figures.Permille(), 1000);
        QVERIFY(figures.IsComplete());
        QCOMPARE(figures.SecondsLeft(), 0);

        m_now = 4500;
        figures.End();
        QCOMPARE(figures.SecondsLeft(), 0);
        QCOMPARE(figures.BytesPerSecond(), 7000 * 1000.0 / 4500);  // the batch's average
        m_now = 9000;
        figures.JobPercent(50);  // after the end: nothing changes
        QCOMPARE(figures.DoneBytes(), 10000);
    }

    // The speed is that of the last few seconds: after a fast start (10 MB/s for 2 s) and a
    // slow stretch (1 MB/s for 10 s), the time left follows the slow one, not the average.
    void speedFollowsTheRecentPast() {
        BatchProgress figures(Clock());
        figures.Begin({100'000'000});
        figures.JobStarted(0);
        for (int percent = 1; percent <= 30; ++percent) {
            m_now += percent <= 20 ? 100 : 1000;
            figures.JobPercent(percent);
        }
        QVERIFY(figures.BytesPerSecond());
        const double speed = *figures.BytesPerSecond();
        QVERIFY2(speed > 0.9e6 && speed < 1.2e6, qPrintable(QString::number(speed)));
        QCOMPARE(figures.SecondsLeft(), 70);  // at the batch's average (2.5 MB/s) it would be 28
    }

    void stoppedAndEmptyBatches() {
        BatchProgress stopped(Clock());
        stopped.Begin({1000, 1000});
        stopped.JobStarted(0);
        m_now = 800;
        stopped.JobPercent(50);
        stopped.JobEnded(0, false);  // Cancel: the file is dropped, the batch ends
        stopped.End();
        QCOMPARE(stopped.DoneBytes(), 1000);
        QCOMPARE(stopped.Permille(), 500);  // the waiting file was never done
        QVERIFY(!stopped.IsComplete());
        QCOMPARE(stopped.SecondsLeft(), std::nullopt);
        QCOMPARE(stopped.JobsNotStarted(), 1);

        // Stopped inside the last file: the bar is at its end, but the batch reads stopped.
        BatchProgress stoppedLast(Clock());
        stoppedLast.Begin({1000});
        stoppedLast.JobStarted(0);
        stoppedLast.JobPercent(30);
        stoppedLast.JobStopped(0);
        QCOMPARE(stoppedLast.Permille(), 1000);
        QVERIFY(stoppedLast.IsStopped());
        QCOMPARE(stoppedLast.SecondsLeft(), std::nullopt);
        stoppedLast.End();
        QVERIFY(stoppedLast.IsStopped());
        QCOMPARE((QList<int>{stoppedLast.JobsDone(), stoppedLast.JobsFailed(),
                             stoppedLast.JobsStopped(), stoppedLast.JobsNotStarted()}),
                 (QList<int>{0, 0, 1, 0}));

        BatchProgress empties(Clock());
        empties.Begin({0, BatchProgress::kSkipped, 0});
        QCOMPARE(empties.Permille(), 0);
        empties.JobStarted(0);
        empties.JobEnded(0, true);
        QCOMPARE(empties.Permille(), 500);  // by jobs, there being no bytes
        empties.JobEnded(2, true);
        QCOMPARE(empties.Permille(), 1000);
        QCOMPARE(empties.SecondsLeft(), 0);

        BatchProgress nothing(Clock());
        nothing.Begin({BatchProgress::kSkipped});
        nothing.End();
        QCOMPARE(nothing.Permille(), 1000);
        QCOMPARE(nothing.SecondsLeft(), 0);
    }

    void rateTexts_data() {
        QTest::addColumn<std::optional<double>>("speed");
        QTest::addColumn<std::optional<int64_t>>("left");
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<QString>("text");
        QTest::newRow("running") << std::optional<double>(1536000) << std::optional<int64_t>(75)
                                 << false << QStringLiteral("1.5 MB/s，剩余 1:15");
        QTest::newRow("hours") << std::optional<double>(2048) << std::optional<int64_t>(3725)
                               << false << QStringLiteral("2.0 kB/s，剩余 1:02:05");
        QTest::newRow("speed not known yet") << std::optional<double>() << std::optional<int64_t>()
                                             << false << QStringLiteral("正在估算剩余时间");
        QTest::newRow("over before the speed was known")
            << std::optional<double>() << std::optional<int64_t>(0) << false
            << QStringLiteral("剩余 0:00");
        QTest::newRow("stopped") << std::optional<double>(1000) << std::optional<int64_t>()
                                 << true << QStringLiteral("已停止");
    }

    void rateTexts() {
        QFETCH(std::optional<double>, speed);
        QFETCH(std::optional<int64_t>, left);
        QFETCH(bool, stopped);
        QFETCH(QString, text);
        QCOMPARE(BatchProgressPanel::RateText(speed, left, stopped), text);
    }

    // Hidden until a batch; notes in quick succession are drawn together a moment later; the
    // end is drawn at once and stays a while before the panel goes.
    void panelRedrawsAtAPaceAndShowsTheEnd() {
        QWidget window;
        auto* panel = new BatchProgressPanel(&window, Clock());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(!panel->isVisible());

        panel->Begin({1000, 1000});
        QVERIFY(panel->isVisible());
        QCOMPARE(panel->Bar()->value(), 0);
        QCOMPARE(panel->RateLabel()->text(), QStringLiteral("正在估算剩余时间"));
        QVERIFY(!panel->Bar()->accessibleName().isEmpty());
        // A screen reader hears the figures themselves, the purpose as the description.
        QCOMPARE(QAccessible::queryAccessibleInterface(panel->RateLabel())->text(QAccessible::Name),
                 panel->RateLabel()->text());
        QVERIFY(!panel->RateLabel()->accessibleDescription().isEmpty());

        m_now = 100;
        panel->Figures().JobStarted(0);
        panel->Figures().JobPercent(40);
        panel->Changed();
        QCOMPARE(panel->Bar()->value(), 0);  // drawn a moment ago: later
        QTRY_COMPARE(panel->Bar()->value(), 200);

        m_now = 1000;
        panel->Figures().JobEnded(0, true);
        panel->Figures().JobStarted(1);
        panel->Figures().JobPercent(100);
        panel->Figures().JobEnded(1, true);
        panel->Changed();  // 900 ms since the last drawing: now
        QCOMPARE(panel->Bar()->value(), 1000);
        m_now = 1010;
        panel->End();
        QCOMPARE(panel->Bar()->value(), 1000);
        QCOMPARE(panel->RateLabel()->text(), QStringLiteral("1.9 kB/s，剩余 0:00"));
        QVERIFY(panel->isVisible());
        // The outcome stays until the user moves on.
        QTest::qWait(50);
        QVERIFY(panel->isVisible());
        panel->Dismiss();
        QVERIFY(!panel->isVisible());
    }
};

QTEST_MAIN(BatchProgressTest)
#include "batch_progress_test.moc"
