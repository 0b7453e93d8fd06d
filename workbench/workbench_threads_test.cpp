// The workbench and its worker thread under stress: Cancel at random moments over many short
// batches (some started again the moment Start comes back), a template change while a batch
// runs, and the window closed at random moments of a batch. Built with ThreadSanitizer by
// scripts/test-sanitizers.sh as well.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "engine/batch_worker.h"
#include "engine/protected_file.h"
#include "engine/template_keys.h"
#include "templates/authority_plate.h"
#include "testing/development_setup.h"
#include "testing/table_cells.h"
#include "workbench/vstable_dlg.h"

using namespace vorn;

namespace {

constexpr int kOutput = 3, kStatus = 4;
constexpr int kWait = 60000;  // sanitizer builds on a loaded machine are slow

void WriteFile(const QString& path, qint64 size) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QByteArray data(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i) data[i] = static_cast<char>(i * 131 + 7);
    file.write(data);
}

QString Statuses(const CvstableDlg& dlg) {
    QStringList texts;
    for (int row = 0; row < RowCount(dlg.FileTable()); ++row) {
        texts << CellText(dlg.FileTable(), row, kStatus);
    }
    return texts.join(QLatin1Char('|'));
}

// The template number written into a protected file, or -2 when it is not one.
int TemplateNumberOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() < qint64(kTrailerSize)) return -2;
    file.seek(file.size() - qint64(kTrailerSize));
    const QByteArray tail = file.read(qint64(kTrailerSize));
    const ProtectionTrailer trailer = ProtectionTrailer::Parse(
        std::span<const uint8_t, 64>(reinterpret_cast<const uint8_t*>(tail.constData()), 64));
    return trailer.HasValidMagic() ? trailer.templateNumber : -2;
}

int PartialFiles(const QString& folder) {
    return static_cast<int>(QDir(folder).entryList({"*vorn-partial*"}, QDir::Files | QDir::Hidden).size());
}

}  // namespace

class WorkbenchThreadsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        vorn::testing::UseTemporarySettings();
        const QString problem = vorn::testing::InstallDevelopmentKeys();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        const QByteArray table = vorn::testing::SamplePlateTable();
        QVERIFY(!table.isEmpty());
        g_plateList = ParsePlateTable(table.toStdString());
        const quint32 seed = qEnvironmentVariableIsSet("VORN_TEST_SEED")
                                 ? qEnvironmentVariableIntValue("VORN_TEST_SEED")
                                 : QRandomGenerator::global()->generate();
        qInfo("random seed %u (set VORN_TEST_SEED to repeat)", seed);
        m_random.seed(seed);
    }

    // After every batch: finished rows first, then at most one row failed by the stop, then
    // waiting rows; each finished row has its whole output, no other row has any, and no
    // partial file is left.
    void cancelAtRandomMoments() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QStringList sources;
        for (int i = 0; i < 3; ++i) {
            sources << dir.filePath(QStringLiteral("clip%1.mp4").arg(i));
            WriteFile(sources.last(), 96 * 1024 + 5 * i);
        }
        CvstableDlg dlg;
        dlg.show();
        int cancelAfter = -1;  // notifications still to come before Cancel; -1: none
        bool restartAtOnce = false;
        int restarts = 0;
        connect(&dlg, &CvstableDlg::workerNotified, &dlg, [&](int code, int) {
            if (cancelAfter >= 0 && cancelAfter-- == 0) dlg.CancelButton()->click();
            if (code == JN_ENABLE_START && restartAtOnce) {
                // Start again while the ending worker still waits to send its last notification.
                restartAtOnce = false;
                ++restarts;
                QTimer::singleShot(0, &dlg, [&] { dlg.StartButton()->click(); });
            }
        });
        const QRegularExpression order(QStringLiteral("^(完成\\|)*(失败\\|)?(等待开始\\|)*$"));
        int cancelled = 0;
        for (int batch = 0; batch < 50; ++batch) {
            if (RowCount(dlg.FileTable()) == 0 || !Statuses(dlg).contains(QStringLiteral("等待开始"))) {
                for (int row = 0; row < RowCount(dlg.FileTable()); ++row) {
                    QFile::remove(CellText(dlg.FileTable(), row, kOutput));
                }
                dlg.FileTable()->model()->removeRows(0, RowCount(dlg.FileTable()));
                dlg.AddFiles(sources);
            }
            const quint32 mode = m_random.bounded(4);
            cancelAfter = mode == 0 ? int(m_random.bounded(40)) : -1;
            restartAtOnce = mode == 1;
            dlg.StartButton()->click();
            if (mode == 2) dlg.CancelButton()->click();  // before the worker has begun
            if (mode == 3) {
                QTimer::singleShot(int(m_random.bounded(6)), &dlg, [&] { dlg.CancelButton()->click(); });
            }
            QTRY_VERIFY_WITH_TIMEOUT(!dlg.IsWorkerRunning() && !restartAtOnce, kWait);
            QTRY_VERIFY_WITH_TIMEOUT(!dlg.IsWorkerRunning(), kWait);
            cancelAfter = -1;

            QVERIFY(dlg.StartButton()->isEnabled());
            QVERIFY(dlg.CancelButton()->isEnabled());
            const QString statuses = Statuses(dlg) + QLatin1Char('|');
            QVERIFY2(order.match(statuses).hasMatch(), qPrintable(statuses));
            if (statuses.contains(QStringLiteral("失败")) || statuses.contains(QStringLiteral("等待开始"))) {
                ++cancelled;
            }
            for (int row = 0; row < RowCount(dlg.FileTable()); ++row) {
                const QString output = CellText(dlg.FileTable(), row, kOutput);
                const bool done = CellText(dlg.FileTable(), row, kStatus) == QStringLiteral("完成");
                QCOMPARE(QFile::exists(output), done);
                if (done) QCOMPARE(QFileInfo(output).size(), QFileInfo(sources[row]).size() + 64);
            }
            QCOMPARE(PartialFiles(dir.path()), 0);
        }
        qInfo("50 batches: %d stopped early, %d started again at once", cancelled, restarts);
    }

    // A template chosen while a batch runs marks only later batches.
    void templateChangeDuringBatch() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString first = dir.filePath("first.mp4"), second = dir.filePath("second.mp4");
        WriteFile(first, 1 << 20);
        WriteFile(second, 4096);
        CvstableDlg dlg;
        QCOMPARE(dlg.TemplateCombo()->currentText(), QStringLiteral("standard"));
        const int atStart = SelectedPlateId;
        dlg.AddFiles({first, second});
        bool changed = false;
        connect(&dlg, &CvstableDlg::workerNotified, &dlg, [&](int code, int value) {
            if (code == JN_PROGRESS && value > 0 && !changed) {
                changed = true;
                dlg.TemplateCombo()->setCurrentIndex(
                    dlg.TemplateCombo()->findText(QStringLiteral("premium")));
                dlg.OnCbnSelchangeTemplate();
            }
        });
        dlg.StartButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.IsWorkerRunning(), kWait);
        QVERIFY(changed);
        QVERIFY(SelectedPlateId != atStart);
        QCOMPARE(Statuses(dlg), QStringLiteral("完成|完成"));
        QCOMPARE(TemplateNumberOf(CellText(dlg.FileTable(), 0, kOutput)), atStart);
        QCOMPARE(TemplateNumberOf(CellText(dlg.FileTable(), 1, kOutput)), atStart);

        const QString third = dir.filePath("third.mp4");
        WriteFile(third, 4096);
        dlg.AddFiles({third});
        dlg.StartButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.IsWorkerRunning(), kWait);
        QCOMPARE(TemplateNumberOf(CellText(dlg.FileTable(), 2, kOutput)), SelectedPlateId);
    }

    // Closed at a random moment of a batch: no deadlock, the object lives until its worker has
    // ended, and no partial or unfinished output is left.
    void closingAtRandomMoments() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString source = dir.filePath("closing.mp4");
        WriteFile(source, 512 * 1024);
        for (int round = 0; round < 8; ++round) {
            auto* dlg = new CvstableDlg;
            QPointer<CvstableDlg> guard(dlg);
            bool ended = false;
            connect(dlg, &CvstableDlg::workerEnded, [&] { ended = true; });
            dlg->show();
            dlg->AddFiles({source});
            const QString output = CellText(dlg->FileTable(), 0, kOutput);
            QFile::remove(output);
            const int closeAfter = int(m_random.bounded(12));
            int seen = 0;
            bool closed = false;
            connect(dlg, &CvstableDlg::workerNotified, dlg, [&, dlg](int, int) {
                if (closed || seen++ != closeAfter) return;
                closed = true;
                QTimer::singleShot(0, [] {
                    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                    if (box) box->button(QMessageBox::Yes)->click();
                });
                dlg->close();
            });
            dlg->StartButton()->click();
            QTRY_VERIFY_WITH_TIMEOUT(closed || !dlg->IsWorkerRunning(), kWait);
            if (round % 2 == 0) {
                delete dlg;  // the destructor waits for the worker, handling its notifications
            } else {
                if (dlg->IsWorkerRunning()) connect(dlg, &CvstableDlg::workerEnded, dlg, &QObject::deleteLater);
                else dlg->deleteLater();
                QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), kWait);
            }
            QVERIFY(guard.isNull());
            QVERIFY(ended);  // the object lived until its worker had ended
            const bool finished = QFile::exists(output);
            QVERIFY(!finished || QFileInfo(output).size() == QFileInfo(source).size() + 64);
            QCOMPARE(PartialFiles(dir.path()), 0);
        }
    }

private:
    QRandomGenerator m_random;
};

QTEST_MAIN(WorkbenchThreadsTest)
#include "workbench_threads_test.moc"
