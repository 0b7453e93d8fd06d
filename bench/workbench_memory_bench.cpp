// What the workbench's file table costs in memory: the heap in use and the resident set before and
// after adding COUNT files (default 100,000), and per row. The paths are handed to AddFiles as
// they are; the files need not exist (their size cell stays empty), so nothing is written to disk.
//   vorn-workbench-memory-bench [COUNT]
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include <QTableView>
#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "workbench/vstable_dlg.h"

namespace {

// Bytes the allocator has handed out and not yet taken back.
double HeapMiB() {
    malloc_trim(0);
    return static_cast<double>(mallinfo2().uordblks) / (1024.0 * 1024.0);
}

double ResidentMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    }
    return 0;
}

int RowCount(const CvstableDlg& dlg) {
    return dlg.FileTable()->model()->rowCount();
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The workbench remembers its output folder: in a store of this run's own, not the user's.
    QTemporaryDir settings;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;

    QStringList paths;
    paths.reserve(count);
    for (int i = 0; i < count; ++i) {
        paths << QStringLiteral("/srv/media/season-%1/episode-clip-%2.mp4").arg(i / 1000).arg(i);
    }
    CvstableDlg dlg;
    dlg.SetOutputFolder(QStringLiteral("/srv/protected"));
    dlg.show();
    QCoreApplication::processEvents();

    const double heapBefore = HeapMiB(), residentBefore = ResidentMiB();
    dlg.AddFiles(paths);
    while (RowCount(dlg) < count || dlg.IsAddingFiles()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    // Let the view lay out and paint the table once, as it would for the user.
    dlg.repaint();
    QCoreApplication::processEvents();
    const double heap = HeapMiB() - heapBefore, resident = ResidentMiB() - residentBefore;

    std::printf("%10s %14s %14s %16s\n", "rows", "heap (MiB)", "RSS (MiB)", "heap per row (B)");
    std::printf("%10d %14.1f %14.1f %16.0f\n", RowCount(dlg), heap, resident,
                heap * 1024.0 * 1024.0 / RowCount(dlg));
    return 0;
}
