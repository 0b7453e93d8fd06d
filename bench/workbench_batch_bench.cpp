// A workbench batch against vorn-cli protect of the same files, both durable: the window's own
// Start, run offscreen, from the click until the worker has ended, beside `vorn-cli protect
// --jobs N` of the same files into an empty folder; and whether each job's notifications came in
// the order 5, 6 ..., 3 or 4 (JN_JOB_FLUSHING aside). Running it with the window hidden tells
// its painting apart from the rest.
//   vorn-workbench-batch-bench CLI FOLDER [COUNT KIB ROUNDS CLI_JOBS SHOWN]
//                              default: 2000 files of 4 KiB, 3 rounds, vorn-cli's default jobs,
//                              the window shown (0: hidden, which tells its painting apart)
// CLI is the vorn-cli to compare with; FOLDER a scratch folder on the disk to measure (its
// files are removed at the end). Runs on the offscreen platform unless QT_QPA_PLATFORM says
// otherwise.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <vector>

#include "engine/job_signals.h"
#include "templates/authority_plate.h"
#include "testing/development_setup.h"
#include "workbench/vstable_dlg.h"

namespace {

QStringList MakeFiles(const QString& folder, int count, qint64 bytes) {
    QDir().mkpath(folder);
    std::mt19937 random(7);
    QByteArray data(static_cast<int>(std::min<qint64>(bytes, qint64{1} << 20)), '\0');
    for (char& c : data) c = static_cast<char>(random());
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        paths << folder + QStringLiteral("/f%1.mp4").arg(i, 6, 10, QLatin1Char('0'));
        QFile file(paths.last());
        if (!file.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot create %s\n", qPrintable(paths.last()));
            std::exit(1);
        }
        for (qint64 written = 0; written < bytes; written += data.size()) {
            file.write(data.constData(), std::min<qint64>(data.size(), bytes - written));
        }
    }
    return paths;
}

struct Phases {
    bool ordered = true;
};

// One batch through the window: seconds from Start until the worker has ended.
double RunWorkbench(const QStringList& inputs, const QString& out, bool shown, Phases& phases) {
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    CvstableDlg dlg;
    dlg.SetOutputFolder(out);
    if (shown) dlg.show();  // as for a user: notifications repaint it
    dlg.AddFiles(inputs);
    while (dlg.FileTable()->model()->rowCount() < inputs.size() || dlg.IsAddingFiles()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    QElapsedTimer clock;
    // Per job: its codes in order. JN_PROGRESS carries no job: it is the last started one's.
    std::map<int, std::vector<int>> codes;
    int current = -1;
    QObject::connect(&dlg, &CvstableDlg::workerNotified, [&](int code, int value) {
        switch (code) {
            case vorn::JN_JOB_STARTED: current = value; codes[value].push_back(code); break;
            case vorn::JN_PROGRESS:
                if (current >= 0) codes[current].push_back(code);
                break;
            case vorn::JN_JOB_DONE:
            case vorn::JN_JOB_FAILED: codes[value].push_back(code); break;
            default: break;
        }
    });
    QEventLoop loop;
    QObject::connect(&dlg, &CvstableDlg::workerEnded, &loop, &QEventLoop::quit);
    clock.start();
    dlg.OnBnClickedStart();
    if (dlg.IsWorkerRunning()) loop.exec();
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    for (const auto& [job, sequence] : codes) {
        const bool ends = !sequence.empty() && (sequence.back() == vorn::JN_JOB_DONE || sequence.back() == vorn::JN_JOB_FAILED);
        bool middle = sequence.size() >= 2 && sequence.front() == vorn::JN_JOB_STARTED;
        for (size_t i = 1; middle && i + 1 < sequence.size(); ++i) middle = sequence[i] == vorn::JN_PROGRESS;
        phases.ordered = phases.ordered && ends && middle;
    }
    for (int row = 0; row < dlg.FileModel()->rowCount(); ++row) {
        const QString status = dlg.FileModel()->index(row, 4).data().toString();
        if (status != QStringLiteral("完成")) {
            std::fprintf(stderr, "row %d ended as %s\n", row, qPrintable(status));
            std::exit(1);
        }
    }
    return seconds;
}

double RunCli(const QString& cli, const QStringList& inputs, const QString& out, int jobs) {
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    const QString root = QStringLiteral(VORN_SOURCE_DIR);
    QStringList args{"protect", "--provision", root + "/provisioning/dev.ini", "--plates",
                     root + "/provisioning/sample-plates.html", "--out", out};
    if (jobs > 0) args << "--jobs" << QString::number(jobs);
    args << inputs;
    QElapsedTimer clock;
    clock.start();
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(cli, args);
    if (!process.waitForFinished(-1) || process.exitCode() != 0) {
        std::fprintf(stderr, "vorn-cli failed\n");
        std::exit(1);
    }
    return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: vorn-workbench-batch-bench CLI FOLDER [COUNT KIB ROUNDS CLI_JOBS]\n");
        return 2;
    }
    vorn::testing::UseTemporarySettings();
    if (const QString problem = vorn::testing::InstallDevelopmentKeys(); !problem.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(problem));
        return 1;
    }
    vorn::g_plateList = vorn::ParsePlateTable(vorn::testing::SamplePlateTable().toStdString());
    const QString cli = QString::fromLocal8Bit(argv[1]);
    const QString folder = QString::fromLocal8Bit(argv[2]) + "/workbench-batch-bench";
    const int count = argc > 3 ? std::atoi(argv[3]) : 2000;
    const qint64 kib = argc > 4 ? std::atoll(argv[4]) : 4;
    const int rounds = argc > 5 ? std::atoi(argv[5]) : 3;
    const int cliJobs = argc > 6 ? std::atoi(argv[6]) : 0;
    const bool shown = argc > 7 ? std::atoi(argv[7]) != 0 : true;

    const QStringList inputs = MakeFiles(folder + "/in", count, kib * 1024);
    std::vector<double> workbench, command;
    Phases phases;
    RunWorkbench(inputs, folder + "/out", shown, phases);  // warm-up
    RunCli(cli, inputs, folder + "/out", cliJobs);
    phases = Phases{};
    for (int round = 0; round < rounds; ++round) {
        workbench.push_back(RunWorkbench(inputs, folder + "/out", shown, phases));
        command.push_back(RunCli(cli, inputs, folder + "/out", cliJobs));
    }
    QDir(folder).removeRecursively();

    const double bytes = static_cast<double>(count) * static_cast<double>(kib) * 1024.0;
    const double w = Median(workbench), c = Median(command);
    std::printf("%d files of %lld KiB, durable, window %s, median of %d alternating rounds:\n", count,
                static_cast<long long>(kib), shown ? "shown" : "hidden", rounds);
    std::printf("  workbench Start             %7.2f s  %7.1f MB/s\n", w, bytes / w / 1e6);
    std::printf("  vorn-cli protect%-11s %7.2f s  %7.1f MB/s\n",
                cliJobs > 0 ? qPrintable(QStringLiteral(" --jobs %1").arg(cliJobs)) : "", c, bytes / c / 1e6);
    std::printf("  workbench ÷ vorn-cli (time) %7.2f\n", w / c);
    std::printf("  each job's notifications in the order 5, 6 ..., 3 or 4: %s\n", phases.ordered ? "yes" : "NO");
    return 0;
}
