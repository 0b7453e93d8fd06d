// How long the workbench takes to take in many files: the time from handing it the paths (or
// dropping their folder) until every row is in the table, for 10,000 and 100,000 files.
//   vorn-workbench-add-bench [COUNT...]      default counts: 10000 100000
// The files are empty and live in a temporary folder that is removed at the end. Runs on the
// offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTableView>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "workbench/vstable_dlg.h"

namespace {

QStringList MakeFiles(const QString& folder, int count) {
    QDir().mkpath(folder);
    QStringList paths;
    paths.reserve(count);
    for (int i = 0; i < count; ++i) {
        paths << folder + QStringLiteral("/clip%1.mp4").arg(i);
        QFile file(paths.last());
        if (!file.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot create %s\n", qPrintable(paths.last()));
            std::exit(1);
        }
    }
    return paths;
}

// Milliseconds from `add` until the table holds `count` rows, letting the window's event loop
// run meanwhile, as it does for a user.
template <typename Add>
double TimeToRows(CvstableDlg& dlg, int count, Add add) {
    QElapsedTimer timer;
    timer.start();
    add();
    while (dlg.FileTable()->model()->rowCount() < count || dlg.IsAddingFiles()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// The longest stretch the event loop was held up while `count` rows were dropped: a timer that
// should fire every millisecond records the largest gap between two of its shots.
double LongestStall(CvstableDlg& dlg, int count, const QString& folder) {
    QElapsedTimer sinceLast;
    qint64 longest = 0;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = std::max(longest, sinceLast.nsecsElapsed());
        sinceLast.restart();
    });
    sinceLast.start();
    ticker.start();
    dlg.DropUrls({QUrl::fromLocalFile(folder)});
    longest = std::max(longest, sinceLast.nsecsElapsed());  // a drop that finished at once
    sinceLast.restart();
    while (dlg.FileTable()->model()->rowCount() < count || dlg.IsAddingFiles()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return static_cast<double>(longest) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
    if (counts.empty()) counts = {10000, 100000};

    QTemporaryDir dir;
    if (!dir.isValid()) return 1;
    // The workbench's settings store is one of this run's own, not the user's.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
    std::printf("%10s %16s %16s %22s\n", "files", "AddFiles (ms)", "folder drop (ms)",
                "longest stall (ms)");
    for (const int count : counts) {
        const QString folder = dir.filePath(QStringLiteral("f%1").arg(count));
        const QStringList paths = MakeFiles(folder, count);
        double chooser = 0, drop = 0, stall = 0;
        {
            CvstableDlg dlg;
            dlg.show();
            chooser = TimeToRows(dlg, count, [&] { dlg.AddFiles(paths); });
        }
        {
            CvstableDlg dlg;
            dlg.show();
            drop = TimeToRows(dlg, count, [&] { dlg.DropUrls({QUrl::fromLocalFile(folder)}); });
        }
        {
            CvstableDlg dlg;
            dlg.show();
            stall = LongestStall(dlg, count, folder);
        }
        std::printf("%10d %16.0f %16.0f %22.0f\n", count, chooser, drop, stall);
        std::fflush(stdout);
        QDir(folder).removeRecursively();
    }
    return 0;
}
