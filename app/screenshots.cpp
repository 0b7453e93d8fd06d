// Renders the client's windows into PNG files for review: the portal's start page and sign-in
// page, the portal after a refused certificate and with an unencrypted remote service, the
// workbench with rows in every status, just after a drop of files and a folder, with a failed
// row's reason shown, with an output folder chosen after the files, with a remembered folder
// gone, in the middle of a batch with its progress bar and of a check, after a check of its
// outputs, during a file's final flush (and Cancel then), and without a template; the About box.
// Needs a display (Xvfb).
//   vorn-screenshots --out DIR [--service http://127.0.0.1:PORT] [--lang zh|en]
// Without --service, a stand-in sign-in page is served on 127.0.0.1.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QProcess>
#include <QScreen>
#include <QFileInfo>
#include <QPushButton>
#include <QSettings>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolTip>
#ifndef VORN_NO_WEBENGINE
#include <QWebEngineProfile>
#include <QWebEngineView>
#endif

#include <cstdio>
#include <optional>

#include "engine/batch_worker.h"
#include "engine/template_keys.h"
#include "portal/portal_address.h"
#include "portal/tessel_dlg.h"
#include "portal/page_host.h"
#include "settings/provisioning.h"
#include "shell/about_dlg.h"
#include "shell/interface_language.h"
#include "templates/authority_plate.h"
#include "testing/page_server.h"
#include "testing/table_cells.h"
#include "workbench/batch_progress_panel.h"
#include "workbench/file_table_cells.h"
#include "workbench/remembered_settings.h"
#include "workbench/vstable_dlg.h"
#include "workbench/workbench_texts.h"

namespace {

using vorn::testing::PageRequest;
using vorn::testing::PageResponse;

void Settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool WaitFor(const std::function<bool()>& done, int ms) {
    for (int waited = 0; waited < ms && !done(); waited += 50) Settle(50);
    return done();
}

// What is on the screen where the window is, so that the browser's own surface is included.
bool Capture(QWidget& window, const QString& path) {
    window.raise();
    window.activateWindow();
    Settle(400);
    QPixmap shot = window.screen()->grabWindow(window.winId());
    if (shot.isNull()) shot = window.grab();
    const bool saved = shot.save(path);
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(path));
    return saved;
}

// The screen under the window and every tooltip shown, which are windows of their own.
bool CaptureWithToolTips(QWidget& window, const QString& path) {
    Settle(600);
    QRect area = window.frameGeometry();
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->isVisible() && top->windowType() == Qt::ToolTip) area |= top->frameGeometry();
    }
    area = area.intersected(window.screen()->geometry());
    const QPixmap shot =
        window.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    const bool saved = !shot.isNull() && shot.save(path);
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(path));
    return saved;
}

// Drags `paths` over the table and drops them there, as a file manager does.
void DropOnTable(CvstableDlg& workbench, const QStringList& paths) {
    QList<QUrl> urls;
    for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
    QMimeData data;
    data.setUrls(urls);
    QWidget* viewport = workbench.FileTable()->viewport();
    const QPoint at = viewport->rect().center();
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    QDropEvent drop(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
}

QString WriteMedia(const QString& path, qint64 size) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(QByteArray(size, 'v'));
    return path;
}

const QByteArray kStandInSignIn =
    "<!DOCTYPE html><html><head><meta charset='utf-8'><title>登录</title></head>"
    "<body style='font-family:sans-serif;background:#f4f6f4'>"
    "<div style='width:320px;margin:80px auto;padding:24px;background:#fff;border:1px solid #ccd'>"
    "<h2>用户登录</h2><form method='post'>"
    "<p>用户名 <input id='UserName' name='UserName'></p>"
    "<p>密码 <input id='Password' name='Password' type='password'></p>"
    "<p><button id='LogOnButton' type='submit'>登录</button></p></form></div></body></html>";

}  // namespace

int main(int argc, char** argv) {
    const std::optional<vorn::InterfaceLanguage> language = vorn::ChooseInterfaceLanguage(argc, argv);
    if (!language) return 2;
    vorn::testing::PrepareQuietWebEngine();
    vorn::PreparePageHostEnvironment();
    QApplication application(argc, argv);
    vorn::InstallInterfaceLanguage(application, *language);
    QCommandLineParser parser;
    parser.addOption({"out", "folder for the PNG files", "dir", "build/screenshots"});
    parser.addOption({"service", "service base address for the sign-in page", "url"});
    parser.process(application);
    const QString out = parser.value("out");
    QDir().mkpath(out);
    // Where remembering the output folder is switched on, the pictures start from nothing
    // remembered, and the user's own settings are left alone.
    QTemporaryDir settings;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());

    const auto load = vorn::LoadProvisioning(VORN_SOURCE_DIR "/provisioning/dev.ini");
    if (!load.provisioning) return 2;
    vorn::InstallBuiltinKeys(load.provisioning->keys);
    const QString token = QString::fromStdString(load.provisioning->listCommandToken);
    bool ok = true;

#ifndef VORN_NO_WEBENGINE
    // The start page: its own sign-in page answers late, so the start page stays on screen.
    vorn::testing::PageServer standIn([](const PageRequest&) {
        PageResponse response{200, "text/html; charset=utf-8", kStandInSignIn, {}};
        response.delayMs = 3000;
        return response;
    });
    QWebEngineProfile profile;
    {
        CTesselDlg portal(standIn.BaseAddress(), token, &profile);
        portal.show();
        WaitFor([&] { return portal.View()->url() == portal.SignInAddress(); }, 15000);
        Settle(600);
        ok = Capture(portal, out + "/portal-start.png") && ok;
    }

    // The sign-in page, from the service when one is given.
    vorn::testing::PageServer quick([](const PageRequest&) {
        return PageResponse{200, "text/html; charset=utf-8", kStandInSignIn, {}};
    });
    const QString service = parser.isSet("service") ? parser.value("service") : quick.BaseAddress();
    {
        CTesselDlg portal(service, token, &profile);
        bool signInShown = false;
        QObject::connect(&portal, &CTesselDlg::documentCompleted, [&](const QUrl& url) {
            if (url == portal.SignInAddress()) signInShown = true;
        });
        portal.show();
        WaitFor([&] { return signInShown; }, 15000);
        Settle(800);
        ok = Capture(portal, out + "/portal-sign-in.png") && ok;
    }

    // A certificate refused: a TLS server whose certificate no authority of the browser's
    // issued, made for this run; the client's own panel stands in place of the pages.
    {
        QTemporaryDir certificates;
        QProcess make;
        make.start(QStringLiteral("bash"), {QStringLiteral(VORN_SOURCE_DIR "/testing/make_test_certificates.sh"),
                                            certificates.path()});
        QSslServer refused;
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        QFile keyFile(certificates.filePath("service.key"));
        if (make.waitForFinished(30000) && make.exitCode() == 0 && keyFile.open(QIODevice::ReadOnly)) {
            tls.setLocalCertificateChain(QSslCertificate::fromPath(certificates.filePath("service.pem")));
            tls.setPrivateKey(QSslKey(&keyFile, QSsl::Ec));
            refused.setSslConfiguration(tls);
        }
        if (refused.listen(QHostAddress::LocalHost, 0)) {
            CTesselDlg portal(QStringLiteral("https://127.0.0.1:%1").arg(refused.serverPort()), token, &profile);
            bool stopped = false;
            QObject::connect(&portal, &CTesselDlg::connectionStopped, [&] { stopped = true; });
            portal.show();
            WaitFor([&] { return stopped; }, 15000);
            ok = stopped && Capture(portal, out + "/portal-certificate-refused.png") && ok;
        } else {
            ok = false;
        }
    }

    // An HTTP service on another machine: the bar over the pages (here over the browser's
    // error page, as the address leads nowhere).
    {
        CTesselDlg portal(QStringLiteral("http://service.invalid:3740"), token, &profile);
        portal.show();
        Settle(1500);
        ok = Capture(portal, out + "/portal-unencrypted.png") && ok;
    }

#else
    // The Windows build's browser control draws nothing under wine: its shots are taken on a real
    // Windows (docs/windows.md); the workbench and the About box are the same windows as here.
    Q_UNUSED(token);
#endif

    // The workbench with a row in every status.
    QFile plates(QStringLiteral(VORN_SOURCE_DIR "/provisioning/sample-plates.html"));
    if (!plates.open(QIODevice::ReadOnly)) return 2;
    vorn::g_plateList = vorn::ParsePlateTable(plates.readAll().toStdString());
    QTemporaryDir media;
    QStringList files;
    const char* names[] = {"海边日落.mp4", "interview.avi", "concert.rmvb", "lecture-01.wmv"};
    for (int i = 0; i < 4; ++i) {
        files << media.filePath(QString::fromUtf8(names[i]));
        QFile file(files.last());
        if (file.open(QIODevice::WriteOnly)) file.write(QByteArray((i + 1) * 123457, 'v'));
    }
    {
        CvstableDlg workbench;
        workbench.SetOutputFolder(media.filePath("out"));
        workbench.AddFiles(files);
        // A row in every status, staged: job notifications only reach rows of a running batch.
        QTableView* table = workbench.FileTable();
        const auto stage = [&](int row, vorn::RowStatus status) {
            workbench.FileModel()->setData(table->model()->index(row, 4), QVariant::fromValue(status),
                                           vorn::kStatusRole);
        };
        stage(0, vorn::RowStatus::Done);
        stage(1, vorn::RowStatus::Running);
        stage(2, vorn::RowStatus::Failed);
        const int progress = 42;
        workbench.OnWorkerNotify(vorn::JN_PROGRESS, &progress);
        workbench.show();
        ok = Capture(workbench, out + "/workbench.png") && ok;
    }
    {
        // Just after a drop of two loose files and a folder (its files only, by name).
        const QString season = media.filePath(QStringLiteral("第一季"));
        QDir().mkpath(season + "/花絮");
        for (int episode : {1, 2, 10}) {
            WriteMedia(season + QStringLiteral("/第%1集.mp4").arg(episode), episode * 234567);
        }
        WriteMedia(season + QStringLiteral("/花絮/片头.mp4"), 1000);
        CvstableDlg workbench;
        workbench.SetOutputFolder(media.filePath("out"));
        workbench.show();
        DropOnTable(workbench, {files[0], files[1], season});
        ok = Capture(workbench, out + "/workbench-drop.png") && ok;
    }
    {
        // A real batch into an output folder that does not exist, the reason shown on the row
        // (on its source cell, whose tooltip has the whole path beneath the reason).
        CvstableDlg workbench;
        QDir().mkpath(media.filePath("out"));
        workbench.SetOutputFolder(media.filePath("out"));
        workbench.AddFiles({files[0]});
        workbench.SetOutputFolder(media.filePath(QStringLiteral("已删除的文件夹")));
        workbench.AddFiles({files[1], files[2]});
        workbench.show();
        workbench.OnBnClickedStart();
        WaitFor([&] { return !workbench.IsWorkerRunning(); }, 20000);
        QTableView* table = workbench.FileTable();
        const QRect cell = table->visualRect(table->model()->index(2, 2));
        const QPoint at = table->viewport()->mapToGlobal(QPoint(cell.left() + 12, cell.center().y()));
        Settle(300);
        table->selectRow(2);  // its reason in the line above the table, too
        QToolTip::showText(at, vorn::ShownCellToolTip(table, 2, 2), table->viewport(), cell, 20000);
        ok = CaptureWithToolTips(workbench, out + "/workbench-failed-reason.png") && ok;
        QToolTip::hideText();
    }
    {
        // An output folder chosen after the files were added: the rows keep their paths, and
        // the window says so and offers to move them.
        CvstableDlg workbench;
        workbench.AddFiles({files[0], files[1], files[2]});
        QDir().mkpath(media.filePath("out1"));
        workbench.SetOutputFolder(media.filePath("out1"));
        workbench.show();
        ok = Capture(workbench, out + "/workbench-folder-changed.png") && ok;
    }
    {
        // Remembering the output folder switched on in vorn.ini, and the folder gone since.
        vorn::SetRememberOutputFolder(true);
        const QString kept = media.filePath(QStringLiteral("上次的输出"));
        QDir().mkpath(kept);
        { CvstableDlg earlier; earlier.SetOutputFolder(kept); }
        QDir(kept).removeRecursively();
        CvstableDlg workbench;
        workbench.show();
        ok = Capture(workbench, out + "/workbench-folder-gone.png") && ok;
        vorn::SetRememberOutputFolder(false);
    }
    {
        // In the middle of a real batch, into a deep folder (paths cut in the middle). The worker
        // waits while a notification is handled, so the shot is taken then, at the first
        // percentage past 40 of the second file; a clock of the tool's own, one step per
        // notification, gives the same speed and time left on every run.
        const QString shoot =
            media.filePath(QStringLiteral("2026 夏季拍摄素材/第一周/原始素材（未剪辑，请勿外传）"));
        QDir().mkpath(shoot);
        const QStringList batch = {WriteMedia(shoot + QStringLiteral("/海边日落.mp4"), 2 << 20),
                                   WriteMedia(shoot + "/interview.avi", 8 << 20),
                                   WriteMedia(shoot + "/concert.rmvb", 4 << 20)};
        CvstableDlg workbench;
        workbench.AddFiles(batch);
        vorn::BatchProgressPanel* panel = workbench.BatchProgressPanel();
        int64_t stagedMs = 0;
        panel->SetClock([&] { return stagedMs; });
        bool shot = false;
        QObject::connect(&workbench, &CvstableDlg::workerNotified, [&](int code, int value) {
            stagedMs += 40;
            if (shot || code != vorn::JN_PROGRESS || value < 40 ||
                vorn::CellText(workbench.FileTable(), 1, 4) != vorn::StatusText(vorn::kStatusRunning)) {
                return;
            }
            shot = true;
            panel->ShowNow();
            ok = Capture(workbench, out + "/workbench-batch.png") && ok;
        });
        workbench.show();
        workbench.OnBnClickedStart();
        WaitFor([&] { return !workbench.IsWorkerRunning(); }, 30000);
        if (!shot) {
            std::printf("FAILED %s (the batch never reached the second file)\n",
                        qPrintable(out + "/workbench-batch.png"));
            ok = false;
        }
        // Then "校验" of the same files: the status label tells the check's progress.
        bool checkShot = false;
        QObject::connect(&workbench, &CvstableDlg::workerNotified, [&](int code, int value) {
            if (checkShot || code != vorn::JN_PROGRESS || value < 40 ||
                vorn::CellText(workbench.FileTable(), 1, 4) != vorn::CheckingText()) {
                return;
            }
            checkShot = true;
            panel->ShowNow();
            ok = Capture(workbench, out + "/workbench-checking.png") && ok;
        });
        workbench.OnBnClickedCheck();
        WaitFor([&] { return !workbench.IsWorkerRunning(); }, 30000);
        if (!checkShot) {
            std::printf("FAILED %s (the check never reached the second file)\n",
                        qPrintable(out + "/workbench-checking.png"));
            ok = false;
        }
    }
    {
        // After "校验": a good, a changed and a missing output, the changed one's reason shown.
        CvstableDlg workbench;
        const QString checked = media.filePath("checked");
        QDir().mkpath(checked);
        workbench.SetOutputFolder(checked);
        workbench.AddFiles({files[0], files[1], files[2]});
        workbench.show();
        workbench.OnBnClickedStart();
        WaitFor([&] { return !workbench.IsWorkerRunning(); }, 20000);
        QTableView* table = workbench.FileTable();
        QFile changed(vorn::CellText(table, 1, 3));
        if (changed.open(QIODevice::ReadWrite)) {
            changed.seek(4000);
            changed.write("x", 1);
            changed.close();
        }
        QFile::remove(vorn::CellText(table, 2, 3));
        workbench.OnBnClickedCheck();
        WaitFor([&] { return !workbench.IsWorkerRunning(); }, 20000);
        const QRect cell = table->visualRect(table->model()->index(1, 4));
        const QPoint at = table->viewport()->mapToGlobal(QPoint(cell.left() + 12, cell.center().y()));
        Settle(300);
        QToolTip::showText(at, vorn::ShownCellToolTip(table, 1, 4), table->viewport(), cell, 20000);
        ok = CaptureWithToolTips(workbench, out + "/workbench-checked.png") && ok;
        QToolTip::hideText();
    }
    {
        // The final flush of a large file on a slow disk, staged: the row and the panel say the
        // file is being written to disk; then Cancel pressed meanwhile.
        CvstableDlg workbench;
        workbench.SetOutputFolder(media.filePath("out"));
        workbench.AddFiles(files);
        QTableView* table = workbench.FileTable();
        const auto stage = [&](int row, vorn::RowStatus status) {
            workbench.FileModel()->setData(table->model()->index(row, 4), QVariant::fromValue(status),
                                           vorn::kStatusRole);
        };
        stage(0, vorn::RowStatus::Done);
        stage(1, vorn::RowStatus::Flushing);
        vorn::BatchProgressPanel* panel = workbench.BatchProgressPanel();
        std::vector<int64_t> sizes;
        for (const QString& file : files) sizes.push_back(QFileInfo(file).size());
        panel->Begin(sizes);
        panel->Figures().JobStarted(0);
        panel->Figures().JobEnded(0, true);
        panel->Figures().JobStarted(1);
        panel->Figures().JobPercent(100);
        panel->SetNote(vorn::FlushingText());
        panel->ShowNow();
        workbench.show();
        ok = Capture(workbench, out + "/workbench-flushing.png") && ok;
        panel->SetNote(vorn::StopAfterFlushText());
        workbench.CancelButton()->setEnabled(false);
        ok = Capture(workbench, out + "/workbench-flush-cancel.png") && ok;
        panel->Abandon();
    }
    {
        // No template: Start is grey and says why, and so does a line above the table.
        std::unique_ptr<vorn::PlateList> kept = std::move(vorn::g_plateList);
        vorn::g_plateList = std::make_unique<vorn::PlateList>();
        CvstableDlg workbench;
        workbench.AddFiles({files[0]});
        workbench.show();
        Settle(300);
        QPushButton* start = workbench.StartButton();
        QToolTip::showText(start->mapToGlobal(QPoint(start->width() / 2, start->height())), start->toolTip(), start,
                           QRect(), 20000);
        ok = CaptureWithToolTips(workbench, out + "/workbench-no-template.png") && ok;
        QToolTip::hideText();
        vorn::g_plateList = std::move(kept);
    }
    {
        CAboutDlg about;
        about.show();
        ok = Capture(about, out + "/about.png") && ok;
    }
    return ok ? 0 : 1;
}
