/*
 * Draws the state of a BatchProgress into a bar and a label and passes the same share to the
 * taskbar. A batch goes through Begin, then Changed after each update fed in through Figures(),
 * then End or Abandon. Changed limits how often Redraw runs, using one single-shot timer and the
 * time of the last redraw, while Begin, ShowNow and End draw at once. A note, while set, takes the
 * place of the speed text in each of these paths.
 */
#include "workbench/batch_progress_panel.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLocale>
#include <QPalette>
#include <QProgressBar>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>

#ifdef VORN_HAVE_DBUS
#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>
#endif

#include <memory>

#include "platform/taskbar.h"
#include "shell/dialog_units.h"

namespace vorn {

namespace {

constexpr int kRedrawMs = 250;     // at most four redraws a second

// The timer is shared because a Clock gets copied: the panel and its figures each hold one, and
// both copies must count from the same start.
BatchProgress::Clock SteadyClock() {
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    return [timer] { return static_cast<int64_t>(timer->elapsed()); };
}

}  // namespace

// m_figures is built from m_clock, not from the parameter, which may be empty or moved from by
// then; this relies on m_clock being declared first.
BatchProgressPanel::BatchProgressPanel(QWidget* parent, BatchProgress::Clock clockMs)
    : QWidget(parent),
      m_clock(clockMs ? std::move(clockMs) : SteadyClock()),
      m_figures(m_clock),
      m_bar(new QProgressBar(this)),
      m_rate(new QLabel(this)),
      m_redrawTimer(new QTimer(this)) {
    const DialogUnits du(*this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(du.Y(6));
    // The range matches Permille(), so its value goes in unscaled: 340 shows as 34% through the %p
    // format.
    m_bar->setRange(0, 1000);
    m_bar->setFixedHeight(du.Y(14));
    m_bar->setTextVisible(true);
    // The speed label's name is its text, so a screen reader hears the figures themselves.
    m_rate->setAccessibleDescription(tr("速度和剩余时间"));
    m_rate->setWordWrap(true);
    ShowOutcome(false);
    layout->addWidget(m_bar);
    layout->addWidget(m_rate);
    layout->addStretch();

    m_redrawTimer->setSingleShot(true);
    connect(m_redrawTimer, &QTimer::timeout, this, &BatchProgressPanel::Redraw);
    hide();
}

// A window closed during a batch takes its progress off the taskbar entry.
BatchProgressPanel::~BatchProgressPanel() {
    if (m_launcherShows) TellLauncher(false, 0);
}

void BatchProgressPanel::SetClock(BatchProgress::Clock clockMs) {
    m_clock = std::move(clockMs);
    m_figures = BatchProgress(m_clock);
    // The last redraw time was read from the old clock and cannot be compared with the new one, so
    // the next Changed must draw without looking at it.
    m_redrawnOnce = false;
}

void BatchProgressPanel::Begin(const std::vector<int64_t>& jobSizes) {
    m_note.clear();
    m_redrawTimer->stop();
    m_figures.Begin(jobSizes);
    ShowOutcome(false);
    show();
    Redraw();
}

void BatchProgressPanel::Changed() {
    // A pending redraw reads the figures when it fires, so changes before then need nothing more.
    // Drawn at 1000 ms and changed at 1100, the timer is set for 150 ms; a change at 1200 is
    // covered by the redraw at about 1250.
    if (!m_figures.IsRunning() || m_redrawTimer->isActive()) return;
    const int64_t since = m_clock() - m_lastRedrawMs;
    if (!m_redrawnOnce || since >= kRedrawMs) Redraw();
    else m_redrawTimer->start(static_cast<int>(kRedrawMs - since));
}

void BatchProgressPanel::SetNote(const QString& note) {
    if (m_note == note) return;
    m_note = note;
    // Set directly, outside the redraw limit, so a note appears or goes at once; the bar keeps its
    // last value.
    m_rate->setText(m_note.isEmpty() ? RateText(m_figures.BytesPerSecond(), m_figures.SecondsLeft(), m_figures.IsStopped())
                                     : m_note);
}

void BatchProgressPanel::End(int leftTheList) {
    m_note.clear();
    // The figures end before the redraw, so the label gets the speed over the whole batch and the
    // outcome counts are final.
    m_figures.End();
    m_redrawTimer->stop();
    Redraw();
    ShowOutcome(true, leftTheList);
    // This must follow Redraw, which tells the launcher to show progress; the other way round the
    // taskbar entry would keep showing it after the batch.
    TellLauncher(false, 0);
}

void BatchProgressPanel::Dismiss() {
    if (m_figures.IsRunning() || isHidden()) return;
    hide();
}

// While a batch runs the bar shows its percentage; once it has ended, what became of the files.
void BatchProgressPanel::ShowOutcome(bool shown, int leftTheList) {
    if (!shown) {
        m_bar->setFormat(QStringLiteral("%p%"));
        // A default palette drops the warning colour that an earlier batch may have left.
        m_bar->setPalette(QPalette());
        m_bar->setAccessibleName(tr("本批已完成"));
        setAccessibleName(tr("本批进度"));
        return;
    }
    const QString outcome = OutcomeText(m_figures.JobsDone(), m_figures.JobsFailed(),
                                        m_figures.JobsStopped(), m_figures.JobsNotStarted(), leftTheList);
    m_bar->setFormat(outcome);
    if (m_figures.JobsFailed() + m_figures.JobsStopped() + m_figures.JobsNotStarted() > 0) {
        QPalette warning = m_bar->palette();
        warning.setColor(QPalette::Highlight, QColor(0xc0, 0x39, 0x2b));
        warning.setColor(QPalette::HighlightedText, Qt::white);
        m_bar->setPalette(warning);
    }
    m_bar->setAccessibleName(tr("本批结果：%1").arg(outcome));
    setAccessibleName(tr("本批结果：%1").arg(outcome));
}

void BatchProgressPanel::Abandon() {
    m_note.clear();
    // Ending the figures makes later calls to Changed do nothing, so no redraw can bring the
    // taskbar progress back after this.
    m_figures.End();
    m_redrawTimer->stop();
    hide();
    TellLauncher(false, 0);
}

void BatchProgressPanel::ShowNow() {
    // Dropping the pending redraw avoids a second one moments later and lets the next Changed
    // measure from this one.
    m_redrawTimer->stop();
    Redraw();
}

void BatchProgressPanel::Redraw() {
    m_lastRedrawMs = m_clock();
    m_redrawnOnce = true;
    const int permille = m_figures.Permille();
    m_bar->setValue(permille);
    m_rate->setText(m_note.isEmpty()
                        ? RateText(m_figures.BytesPerSecond(), m_figures.SecondsLeft(), m_figures.IsStopped())
                        : m_note);
    TellLauncher(true, permille / 1000.0);
}

QString BatchProgressPanel::RateText(std::optional<double> bytesPerSecond,
                                     std::optional<int64_t> secondsLeft, bool stopped) {
    // Stopped comes before the figures, as a stopped batch has no time left and would otherwise
    // claim to be still estimating it.
    if (stopped) return tr("已停止");
    QString speed;
    if (bytesPerSecond) {
        speed = tr("%1/s").arg(QLocale().formattedDataSize(static_cast<qint64>(*bytesPerSecond), 1,
                                                           QLocale::DataSizeTraditionalFormat));
    }
    // Tests whether a value is present, not whether it is above zero: 0 seconds shows as 0:00
    // left, and only an empty value shows the estimating text.
    const QString left =
        secondsLeft ? tr("剩余 %1").arg(DurationText(*secondsLeft)) : tr("正在估算剩余时间");
    return speed.isEmpty() ? left : tr("%1，%2").arg(speed, left);
}

QString BatchProgressPanel::OutcomeText(int done, int failed, int stopped, int notStarted, int leftTheList) {
    QStringList parts;
    // The done count may be left out only when another count is there to show, so the text is
    // never empty: 3 done and 1 not started give "完成 3 · 未开始 1", while 2 failed alone give "失败 2".
    if (done > 0 || failed + stopped + notStarted == 0) parts << tr("完成 %1").arg(done);
    if (failed > 0) parts << tr("失败 %1").arg(failed);
    if (stopped > 0) parts << tr("停止 %1").arg(stopped);
    if (notStarted > 0) parts << tr("未开始 %1").arg(notStarted);
    // Their outputs exist although their rows have gone.
    if (leftTheList > 0) parts << tr("其中 %1 个已从列表删除").arg(leftTheList);
    return parts.join(QStringLiteral(" · "));
}

QString BatchProgressPanel::DurationText(int64_t seconds) {
    // 3725 seconds give 1, 2 and 5, shown as 1:02:05; 65 seconds show as 1:05, the leading part
    // unpadded.
    const int64_t h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    return h > 0 ? QString::asprintf("%lld:%02lld:%02lld", static_cast<long long>(h),
                                     static_cast<long long>(m), static_cast<long long>(s))
                 : QString::asprintf("%lld:%02lld", static_cast<long long>(m),
                                     static_cast<long long>(s));
}

// The launcher's own protocol: a signal on the session bus naming the desktop entry. Only on a
// session that has a bus address, so that nothing is started to find one.
void BatchProgressPanel::TellLauncher(bool visible, double share) {
    // Recorded before the early returns below, so the destructor withdraws the progress even where
    // only the platform call took effect.
    m_launcherShows = visible;
    // Windows' taskbar button (nothing elsewhere); a window not yet on screen has none.
    platform::ShowTaskbarProgress(static_cast<std::uintptr_t>(window()->effectiveWinId()), visible, share);
#ifdef VORN_HAVE_DBUS
    if (!qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    QDBusMessage update = QDBusMessage::createSignal(
        QStringLiteral("/io/vorn/Vorn"), QStringLiteral("com.canonical.Unity.LauncherEntry"),
        QStringLiteral("Update"));
    update << QStringLiteral("application://io.vorn.Vorn.desktop")
           << QVariantMap{{QStringLiteral("progress"), share},
                          {QStringLiteral("progress-visible"), visible}};
    // A signal has no reply to wait for, so a redraw is not held up by whether a launcher listens.
    bus.send(update);
#else
    Q_UNUSED(visible);
    Q_UNUSED(share);
#endif
}

}  // namespace vorn
