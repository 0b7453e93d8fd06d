// The workbench against the real engine: template choice, file rows, and batches run by the
// worker thread with its notifications handled on this thread.
#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>
#include <QPointer>
#include <QTimer>
#include <QTranslator>
#include <QtTest>


#include <memory>
#include <system_error>

#include "collation/plate_order.h"
#include "engine/batch_worker.h"
#include "engine/protected_check.h"
#include "engine/template_keys.h"
#include "templates/authority_plate.h"
#include "testing/development_setup.h"
#include "testing/small_disk.h"
#include "testing/table_cells.h"
#include "workbench/batch_progress_panel.h"
#include "workbench/batch_record.h"
#include "workbench/file_table_cells.h"
#include "workbench/remembered_settings.h"
#include "workbench/vstable_dlg.h"
#include "shell/accessible_text.h"
#include "workbench/workbench_texts.h"

using namespace vorn;

namespace {

constexpr int kSource = 2, kOutput = 3, kStatus = 4;

QString Row(const QString& id, const QString& name, const QString& isDefault) {
    // Any key text will do here: these tests look at which plate is prepared, not at the key.
    return QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td>code</td><td>7</td></tr>")
        .arg(id, name, QString(128, QLatin1Char('a')), isDefault);
}

void SetPlates(const QString& tableText) { g_plateList = ParsePlateTable(tableText.toStdString()); }

// Windows' own zh-CN order puts Latin letters before Han and orders punctuation otherwise
// (docs/windows.md); the collation tests hold both orders, these cases the Linux one.
bool WindowsOrdersOtherwise() {
#ifdef _WIN32
    static const QStringList differ{"no default, C locale: Chinese collation, not code points",
                                    "Chinese before Latin, accented letter as its letter", "punctuation first"};
    return differ.contains(QString::fromUtf8(QTest::currentDataTag()));
#else
    return false;
#endif
}

QStringList Column(const CvstableDlg& dlg, int column) {
    QStringList texts;
    for (int row = 0; row < RowCount(dlg.FileTable()); ++row) {
        texts << CellText(dlg.FileTable(), row, column);
    }
    return texts;
}

void WriteFile(const QString& path, qint64 size) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QByteArray chunk(1 << 16, '\0');
    for (int i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 131 + 7);
    for (qint64 written = 0; written < size; written += chunk.size()) {
        file.write(chunk.constData(), std::min<qint64>(chunk.size(), size - written));
    }
}

// All five texts of every row.
QList<QStringList> Rows(const CvstableDlg& dlg) {
    QList<QStringList> rows;
    for (int row = 0; row < RowCount(dlg.FileTable()); ++row) {
        QStringList texts;
        for (int column = 0; column < 5; ++column) texts << CellText(dlg.FileTable(), row, column);
        rows << texts;
    }
    return rows;
}

QList<QUrl> Urls(const QStringList& paths) {
    QList<QUrl> urls;
    for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
    return urls;
}

// Drags `urls` over the table and drops them there, as a file manager does; true when the
// drop was taken as a copy.
bool DropOnTable(CvstableDlg& dlg, const QList<QUrl>& urls,
                 Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction) {
    QMimeData data;
    data.setUrls(urls);
    QWidget* viewport = dlg.FileTable()->viewport();
    const QPoint at = viewport->rect().center();
    QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    return drop.isAccepted() && drop.dropAction() == Qt::CopyAction;
}

// Chooses `path` in the file chooser that the "浏览..." beside the input field opens, as a user
// does: the button is clicked, and the chooser, once shown, is given the file and accepted.
void ChooseFileWithButton(CvstableDlg& dlg, const QString& path) {
    bool chosen = false;
    QTimer::singleShot(0, [&] {
        auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QVERIFY(chooser);
        chooser->setDirectory(QFileInfo(path).path());
        chooser->selectFile(QFileInfo(path).fileName());
        static_cast<QDialog*>(chooser)->accept();  // as the chooser's own Open button does
        chosen = true;
    });
    QTest::mouseClick(dlg.AddFilesButton(), Qt::LeftButton);
    QVERIFY(chosen);
}

// Runs `use` on the file or folder chooser once it is shown and its own modal loop runs (one
// level above the caller's), after the click that opens it: accepted earlier, from a loop nested
// in its showing, it would stay open.
// Used again while the chooser stays open: its model lists a folder in a thread of its own, and
// may refuse an accept until it has.
void WhenChooserShown(std::function<void(QFileDialog*)> use) {
    auto* timer = new QTimer;
    const int callerLevel = QThread::currentThread()->loopLevel();
    QObject::connect(timer, &QTimer::timeout,
                     [timer, use, callerLevel, used = QPointer<QFileDialog>(), acted = false]() mutable {
        // Looked for among the windows: another test's modal window may still be on the stack.
        QFileDialog* chooser = nullptr;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QFileDialog*>(window); dialog && dialog->isVisible()) chooser = dialog;
        }
        const bool open = chooser && QThread::currentThread()->loopLevel() == callerLevel + 1;
        if (acted && !(open && chooser == used)) {
            timer->stop();
            timer->deleteLater();
            return;
        }
        if (!open) return;
        acted = true;
        used = chooser;
        use(chooser);
    });
    timer->start(10);
}

// Selects the rows whose source is one of `sources` and clicks "删除".
void DeleteWithButton(CvstableDlg& dlg, const QStringList& sources) {
    QTableView* table = dlg.FileTable();
    table->clearSelection();
    for (int row = 0; row < RowCount(table); ++row) {
        if (sources.contains(CellText(table, row, kSource))) {
            table->selectionModel()->select(table->model()->index(row, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
    QTest::mouseClick(dlg.DeleteButton(), Qt::LeftButton);
}

// Every row reads "完成" exactly when its output holds its source's protected file.
void CheckDoneRowsHaveTheirFiles(const CvstableDlg& dlg) {
    for (int row = 0; row < RowCount(dlg.FileTable()); ++row) {
        const QString source = CellText(dlg.FileTable(), row, kSource);
        const QString output = CellText(dlg.FileTable(), row, kOutput);
        const bool done = CellText(dlg.FileTable(), row, kStatus) == QStringLiteral("完成");
        QVERIFY2(done == (QFileInfo(output).size() == QFileInfo(source).size() + 64),
                 qPrintable(source + " -> " + output));
    }
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Answers the exit question with `button` as soon as it is shown.
void AnswerExitQuestion(QMessageBox::StandardButton button, QString* seenText = nullptr) {
    QTimer::singleShot(0, [=] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        if (seenText) *seenText = box->windowTitle() + QLatin1Char('|') + box->text();
        QCOMPARE(box->icon(), QMessageBox::NoIcon);
        box->button(button)->click();
    });
}

#if defined(__SANITIZE_THREAD__)
#define VORN_UNDER_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VORN_UNDER_THREAD_SANITIZER 1
#endif
#endif

// The held-flush file system (testing/held_flush_fs.cpp) mounted over a folder of `dir` for the
// life of the object: every flush to disk on it waits while the hold file exists.
class HeldFlushDisk {
public:
    explicit HeldFlushDisk(const QTemporaryDir& dir)
        : m_backing(dir.filePath("backing")), m_mount(dir.filePath("held")), m_hold(dir.filePath("hold")) {
#ifdef VORN_UNDER_THREAD_SANITIZER
        // ThreadSanitizer's runtime (clang 14) fails its own check when this many-threaded
        // process forks to start the file system.
        m_problem = "not under ThreadSanitizer, whose runtime fails when the test forks";
        return;
#endif
#ifdef VORN_HELD_FLUSH_FS
        QDir().mkpath(m_backing);
        QDir().mkpath(m_mount);
        Hold();
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // hard_remove: a file removed while open goes at once, not to a hidden name.
        m_process.start(VORN_HELD_FLUSH_FS, {m_backing, m_mount, m_hold, "-f", "-o", "hard_remove"});
        QDeadlineTimer deadline(10000);
        while (!IsMounted() && m_process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            m_process.waitForFinished(20);
        }
        if (!IsMounted()) m_problem = "cannot mount it: " + QString::fromLocal8Bit(m_process.readAll()).trimmed();
#else
        m_problem = "not built (no libfuse3)";
#endif
    }
    ~HeldFlushDisk() {
        Release();
        if (IsMounted()) QProcess::execute("fusermount3", {"-u", m_mount});
        if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(5000)) m_process.kill();
        m_process.waitForFinished(5000);
    }
    QString Problem() const { return m_problem; }
    QString Folder() const { return m_mount; }
    QString BackingFolder() const { return m_backing; }
    void Hold() { QFile(m_hold).open(QIODevice::WriteOnly); }
    void Release() { QFile::remove(m_hold); }

private:
    bool IsMounted() const {
        QFile mounts("/proc/self/mounts");
        return mounts.open(QIODevice::ReadOnly) && mounts.readAll().contains(" " + m_mount.toUtf8() + " ");
    }
    QString m_backing, m_mount, m_hold, m_problem;
    QProcess m_process;
};

// The texts of the first `columns` fields of a CSV line (quoted fields with doubled quotes).
QStringList CsvFields(const QString& line) {
    QStringList fields;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
            field += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            fields << field;
            field.clear();
        } else {
            field += c;
        }
    }
    return fields << field;
}

}  // namespace

class WorkbenchTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        vorn::testing::UseTemporarySettings();
        const QString problem = vorn::testing::InstallDevelopmentKeys();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    void init() {
        QLocale::setDefault(QLocale::c());
        // Each test starts as a first start: nothing remembered.
        QSettings(QSettings::IniFormat, QSettings::UserScope, "vorn", "workbench").clear();
        QVERIFY(m_dir.isValid());
        const QByteArray table = vorn::testing::SamplePlateTable();
        QVERIFY(!table.isEmpty());
        SetPlates(QString::fromUtf8(table));
    }

    void templateChoice_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<int>("preparedId");

        QTest::newRow("default marked") << Row("1", "Beta", "0") + Row("2", "Alpha", "1")
                                        << QStringList{"alpha", "beta"} << "alpha" << 2;
        // The list holds the table's rows last first, so the earlier row is the later plate.
        QTest::newRow("two defaults: later in list order")
            << Row("1", "one", "1") + Row("2", "two", "1") << QStringList{"one", "two"} << "one" << 1;
        QTest::newRow("no default, C locale: Chinese collation, not code points")
            << Row("1", "中文模版", "0") + Row("2", "zeta", "0") + Row("3", "Éclair", "0")
            << QStringList{"中文模版", "Éclair", "zeta"} << "中文模版" << 1;
        QTest::newRow("no default, equal names: first in list order")
            << Row("1", "same", "0") + Row("2", "same", "0") << QStringList{"same", "same"}
            << "same" << 2;
    }

    void templateChoice() {
        if (WindowsOrdersOtherwise()) QSKIP("Windows orders these otherwise");
        QFETCH(QString, table);
        QFETCH(QStringList, items);
        QFETCH(QString, selected);
        QFETCH(int, preparedId);
        SetPlates(table);
        CvstableDlg dlg;
        QStringList shown;
        for (int i = 0; i < dlg.TemplateCombo()->count(); ++i) shown << dlg.TemplateCombo()->itemText(i);
        QCOMPARE(shown, items);
        QCOMPARE(dlg.TemplateCombo()->currentText(), selected);
        QCOMPARE(SelectedPlateId, preparedId);
    }

    // Without a default, item 0 is the first name in Chinese collation, whatever the locale.
    void templateBoxInChineseCollation_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<int>("preparedId");

        QTest::newRow("li before zhang") << Row("1", "张", "0") + Row("2", "李", "0")
                                         << QStringList{"李", "张"} << 2;
        QTest::newRow("Chinese by pinyin, not by code point")
            << Row("1", "中文", "0") + Row("2", "北京", "0") + Row("3", "阿里", "0")
            << QStringList{"阿里", "北京", "中文"} << 3;
        QTest::newRow("Chinese before Latin, accented letter as its letter")
            << Row("1", "zeta", "0") + Row("2", "éclair", "0") + Row("3", "标准", "0") + Row("4", "alpha", "0")
            << QStringList{"标准", "alpha", "éclair", "zeta"} << 3;
        QTest::newRow("punctuation first")
            << Row("1", "标准", "0") + Row("2", "(试用)", "0") + Row("3", "-premium", "0") + Row("4", "试用", "0")
            << QStringList{"-premium", "(试用)", "标准", "试用"} << 3;
        // The list holds the table's rows last first: row 3 is the first "阿里" in list order.
        QTest::newRow("equal names: first plate in list order")
            << Row("1", "阿里", "0") + Row("2", "北京", "0") + Row("3", "阿里", "0")
            << QStringList{"阿里", "阿里", "北京"} << 3;
        QTest::newRow("a default wins over item 0")
            << Row("1", "中文", "1") + Row("2", "阿里", "0") << QStringList{"阿里", "中文"} << 1;
    }

    void templateBoxInChineseCollation() {
        if (WindowsOrdersOtherwise()) QSKIP("Windows orders these otherwise");
        QFETCH(QString, table);
        QFETCH(QStringList, items);
        QFETCH(int, preparedId);
        SetPlates(table);
        for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates),
                                      QLocale(QLocale::Chinese, QLocale::China)}) {
            QLocale::setDefault(locale);
            SelectedPlateId = -1;
            CvstableDlg dlg;
            QStringList shown;
            for (int i = 0; i < dlg.TemplateCombo()->count(); ++i) shown << dlg.TemplateCombo()->itemText(i);
            QCOMPARE(shown, items);
            QCOMPARE(SelectedPlateId, preparedId);
            const AuthorityPlate* prepared = nullptr;
            for (const AuthorityPlate& plate : *g_plateList) {
                if (plate.m_id == preparedId) prepared = &plate;
            }
            QVERIFY(prepared);
            QCOMPARE(dlg.TemplateCombo()->currentText(), QString::fromStdString(prepared->m_name));
            // vorn-cli picks the same template "first by name".
            QCOMPARE(DefaultPlate(*g_plateList)->m_id, preparedId);
        }
    }

    void templateSelectionPreparesLastPlateOfName() {
        SetPlates(Row("1", "a", "1") + Row("2", "b", "0") + Row("3", "b", "0"));
        CvstableDlg dlg;
        QCOMPARE(SelectedPlateId, 1);
        dlg.TemplateCombo()->setCurrentIndex(1);
        dlg.OnCbnSelchangeTemplate();
        QCOMPARE(SelectedPlateId, 2);  // rows 2 and 3 share the name; row 2 is later in list order

        SetPlates(QString());
        CvstableDlg empty;
        QCOMPARE(empty.TemplateCombo()->count(), 0);
        QCOMPARE(SelectedPlateId, 2);  // nothing prepared
    }

    void windowLayoutAndKeys() {
        CvstableDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QCOMPARE(dlg.windowTitle(), QStringLiteral("青禾音视频加密客户端"));
        QCOMPARE(dlg.StatusLabel()->text(), QStringLiteral("就绪"));
        QTableView* table = dlg.FileTable();
        const int sixth = (table->width() - 2 * table->frameWidth()) / 6;
        for (int column = 0; column < 5; ++column) QCOMPARE(table->columnWidth(column), sixth);
        QCOMPARE(table->model()->headerData(3, Qt::Horizontal).toString(), QStringLiteral("加密后文件名"));
        QCOMPARE(table->selectionMode(), QAbstractItemView::ExtendedSelection);
        QCOMPARE(table->selectionBehavior(), QAbstractItemView::SelectRows);
        QVERIFY(!table->isSortingEnabled());


        QSignalSpy started(dlg.StartButton(), &QPushButton::clicked);
        QSignalSpy finished(&dlg, &QDialog::finished);
        const QList<QWidget*> targets = {dlg.StartButton(), table, dlg.TemplateCombo(),
                                         dlg.OutputFolderEdit()};
        for (QWidget* target : targets) {
            for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
                QTest::keyClick(target, key);
            }
        }
        QVERIFY(dlg.isVisible());
        QCOMPARE(started.count(), 0);
        QCOMPARE(finished.count(), 0);

        QString seen;
        AnswerExitQuestion(QMessageBox::No, &seen);
        dlg.close();
        QCOMPARE(seen, QStringLiteral("提示|你真是要退出吗?"));
        QVERIFY(dlg.isVisible());
        QCOMPARE(finished.count(), 0);
    }

    void addingFiles_data() {
        QTest::addColumn<QString>("outputFolder");
        QTest::addColumn<QStringList>("additions");  // "|" separates two passes
        QTest::addColumn<QStringList>("sources");
        QTest::addColumn<QStringList>("outputs");

        QTest::newRow("beside the source") << "" << QStringList{"/v/a.mp4", "/v/movie", "/v/.mp4"}
            << QStringList{"/v/a.mp4", "/v/movie", "/v/.mp4"}
            << QStringList{"/v/a_H.mp4", "/v/movie_H", "/v/_H.mp4"};
        QTest::newRow("output folder") << "/out" << QStringList{"/v/a.b.mp4", "/season.one/movie"}
            << QStringList{"/v/a.b.mp4", "/season.one/movie"}
            << QStringList{"/out/a.b_H.mp4", "/out/movie_H"};
        QTest::newRow("output folder with slash") << "/out/" << QStringList{"/v/a.mp4"}
            << QStringList{"/v/a.mp4"} << QStringList{"/out/a_H.mp4"};
        QTest::newRow("duplicates in one pass and in two")
            << "" << QStringList{"/v/a.mp4", "/v/a.mp4", "|", "/v/a.mp4", "/v/A.mp4"}
            << QStringList{"/v/a.mp4", "/v/A.mp4"} << QStringList{"/v/a_H.mp4", "/v/A_H.mp4"};
        QTest::newRow("same name from two folders") << "/out" << QStringList{"/v/a.mp4", "/w/a.mp4"}
            << QStringList{"/v/a.mp4", "/w/a.mp4"}
            << QStringList{"/out/a_H.mp4", "/out/a (2)_H.mp4"};
        QTest::newRow("output would be another row's source")
            << "" << QStringList{"/v/a_H.mp4", "/v/a.mp4"} << QStringList{"/v/a_H.mp4", "/v/a.mp4"}
            << QStringList{"/v/a_H_H.mp4", "/v/a (2)_H.mp4"};
        QTest::newRow("new source is a waiting row's output")
            << "" << QStringList{"/v/a.mp4", "/v/a_H.mp4"} << QStringList{"/v/a.mp4", "/v/a_H.mp4"}
            << QStringList{"/v/a (2)_H.mp4", "/v/a_H_H.mp4"};
    }

    void addingFiles() {
        QFETCH(QString, outputFolder);
        QFETCH(QStringList, additions);
        QFETCH(QStringList, sources);
        QFETCH(QStringList, outputs);
        CvstableDlg dlg;
        if (!outputFolder.isEmpty()) dlg.SetOutputFolder(outputFolder);
        QStringList pass;
        for (const QString& path : additions + QStringList{"|"}) {
            if (path == QLatin1String("|")) {
                dlg.AddFiles(pass);
                pass.clear();
            } else {
                pass << path;
            }
        }
        QCOMPARE(Column(dlg, kSource), sources);
        QCOMPARE(Column(dlg, kOutput), outputs);
        for (const QString& status : Column(dlg, kStatus)) QCOMPARE(status, QStringLiteral("等待开始"));
        QVERIFY(dlg.InputFileEdit()->text().isEmpty());
    }

    void rowTextsAndDelete() {
        CvstableDlg dlg;
        const QString real = m_dir.filePath(QStringLiteral("clip.mp4"));
        WriteFile(real, 1048576);
        dlg.AddFiles({real, "/v/one.avi", "/v/two.avi"});
        QCOMPARE(CellText(dlg.FileTable(), 0, 0), QStringLiteral("clip.mp4"));
        QCOMPARE(CellText(dlg.FileTable(), 0, 1), QStringLiteral("1048576 bytes"));
        QCOMPARE(dlg.IsSourceListed(real), 1);
        QCOMPARE(dlg.IsSourceListed("/v/none.avi"), -1);

        dlg.OnBnClickedDelete();  // nothing selected
        QCOMPARE(RowCount(dlg.FileTable()), 3);
        dlg.FileTable()->selectionModel()->select(
            dlg.FileTable()->model()->index(0, 0),
            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        dlg.FileTable()->selectionModel()->select(
            dlg.FileTable()->model()->index(2, 0),
            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        dlg.OnBnClickedDelete();
        QCOMPARE(Column(dlg, kSource), QStringList{"/v/one.avi"});
    }

    void dropGivesTheChoosersRows() {
        const QString a = m_dir.filePath("drop/a.mp4"), v = m_dir.filePath("drop/v/clip.mp4"),
                      w = m_dir.filePath("drop/w/clip.mp4");
        QDir().mkpath(m_dir.filePath("drop/v"));
        QDir().mkpath(m_dir.filePath("drop/w"));
        WriteFile(a, 1000);
        WriteFile(v, 2000);
        WriteFile(w, 3000);
        const QString out = m_dir.filePath("drop-out");
        CvstableDlg chosen, dropped;
        for (CvstableDlg* dlg : {&chosen, &dropped}) {
            dlg->SetOutputFolder(out);
            dlg->AddFiles({a});
        }
        chosen.AddFiles({a, v, w});
        QVERIFY(DropOnTable(dropped, Urls({a, v, w})));
        QCOMPARE(Rows(dropped), Rows(chosen));
        QCOMPARE(Column(dropped, kOutput),
                 (QStringList{out + "/a_H.mp4", out + "/clip_H.mp4", out + "/clip (2)_H.mp4"}));
        QCOMPARE(CellText(dropped.FileTable(), 2, 1), QStringLiteral("3000 bytes"));

        // Not taken: remote addresses, and a drag that offers only to move the files.
        const QString b = m_dir.filePath("drop/b.mp4");
        WriteFile(b, 10);
        QVERIFY(!DropOnTable(dropped, {QUrl("https://example.com/b.mp4")}));
        QVERIFY(!DropOnTable(dropped, Urls({b}), Qt::MoveAction));
        bool takenDuringQuestion = true;
        QTimer::singleShot(0, [&] {
            takenDuringQuestion = DropOnTable(dropped, Urls({b}));
            AnswerExitQuestion(QMessageBox::No);
        });
        dropped.close();
        QVERIFY(!takenDuringQuestion);
        QCOMPARE(RowCount(dropped.FileTable()), 3);
        QVERIFY(DropOnTable(dropped, Urls({b})));  // once answered, drops are taken again
        QCOMPARE(RowCount(dropped.FileTable()), 4);
    }

    void droppedFolderGivesItsOwnFilesByName() {
        const QString folder = m_dir.filePath("season");
        QDir().mkpath(folder + "/extras");
        for (const char* name : {"clip10.mp4", "clip2.MP4", "海边.mp4", "Alpha.avi", ".partial",
                                 "extras/inner.mp4"}) {
            WriteFile(folder + "/" + QString::fromUtf8(name), 10);
        }
        const QString hidden = m_dir.filePath(".hidden.mp4");
        WriteFile(hidden, 10);
        CvstableDlg dlg;
        dlg.DropUrls({QUrl::fromLocalFile(folder + "/"), QUrl::fromLocalFile(m_dir.filePath("gone.mp4")),
                      QUrl::fromLocalFile(hidden)});
        QCOMPARE(Column(dlg, kSource),
                 (QStringList{folder + "/Alpha.avi", folder + "/clip2.MP4", folder + "/clip10.mp4",
                              folder + QStringLiteral("/海边.mp4"), hidden}));
    }

    void failedRowTellsWhy_data() {
        QTest::addColumn<bool>("fullDisk");
        QTest::addColumn<QString>("reason");
        QTest::newRow("output folder missing") << false << QStringLiteral("输出文件夹不存在");
        QTest::newRow("disk full") << true << QStringLiteral("磁盘空间不足");
    }

    void failedRowTellsWhy() {
        QFETCH(bool, fullDisk);
        QFETCH(QString, reason);
        const QString out = m_dir.filePath(fullDisk ? "small-disk" : "no-such-folder");
        std::unique_ptr<vorn::test::SmallDisk> disk;
        if (fullDisk) {
            disk = std::make_unique<vorn::test::SmallDisk>(out.toStdString());
            if (!disk->Problem().empty()) {
                QSKIP(qPrintable("needs a 1 MiB tmpfs mount: " + QString::fromStdString(disk->Problem())));
            }
        }
        const QString input = m_dir.filePath("why.mp4");
        WriteFile(input, fullDisk ? 3 << 20 : 1000);
        CvstableDlg dlg;
        dlg.SetOutputFolder(out);
        dlg.AddFiles({input});
        dlg.OnBnClickedStart();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.IsWorkerRunning(), 20000);
        QCOMPARE(Column(dlg, kStatus), QStringList{"失败"});
        for (int column = 0; column < 5; ++column) {
            const QString tip = CellToolTip(dlg.FileTable(), 0, column);
            QVERIFY2(tip.startsWith(reason), qPrintable(tip));
        }
        // The path cells have the whole path beneath the reason.
        const QString why = FailReasonText(fullDisk ? FailReason::DiskFull : FailReason::OutputFolderMissing);
        QCOMPARE(CellToolTip(dlg.FileTable(), 0, kSource), why + "\n" + input);
        QCOMPARE(CellToolTip(dlg.FileTable(), 0, kOutput),
                 why + "\n" + CellText(dlg.FileTable(), 0, kOutput));

        // Once the cause is gone the row runs again, and the reason goes with the failure.
        if (fullDisk) WriteFile(input, 1000);
        else QDir().mkpath(out);
        dlg.OnBnClickedStart();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.IsWorkerRunning(), 20000);
        QCOMPARE(Column(dlg, kStatus), QStringList{"完成"});
        QVERIFY(CellToolTip(dlg.FileTable(), 0, kStatus).isEmpty());
        QCOMPARE(CellToolTip(dlg.FileTable(), 0, kSource), input);
    }

    // Long paths are cut in the middle, so the file name stays in sight; the items keep the
    // whole paths, and so do their tooltips.
    void longPathsElideInTheMiddle() {
        CvstableDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        const QString folder = "/home/me/Videos/" + QString(120, QLatin1Char('x'));
        const QString source = folder + QStringLiteral("/第十二集.mp4");
        dlg.AddFiles({source});
        QTableView* table = dlg.FileTable();
        QCOMPARE(table->textElideMode(), Qt::ElideMiddle);
        QCOMPARE(CellText(table, 0, kSource), source);
        QCOMPARE(CellToolTip(table, 0, kSource), source);
        QCOMPARE(CellText(table, 0, kOutput), folder + QStringLiteral("/第十二集_H.mp4"));
        QCOMPARE(CellToolTip(table, 0, kOutput), CellText(table, 0, kOutput));
        // Too long for its column: what is drawn keeps both ends.
        const int width = table->columnWidth(kSource);
        const QString drawn = table->fontMetrics().elidedText(source, table->textElideMode(), width);
        QVERIFY2(drawn.startsWith("/home/me") && drawn.endsWith(QStringLiteral("第十二集.mp4")), qPrintable(drawn));
    }

    // A batch of files of known sizes through Start: the running row shows its percentage next
    // to its status word, which stays the item's text; the bar is shown during the batch and ends
    // full with no time left.
    void batchProgressThroughStart() {
        CvstableDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        BatchProgressPanel* panel = dlg.BatchProgressPanel();
        QVERIFY(!panel->isVisible());
        const QString small = m_dir.filePath("pb-small.mp4"), big = m_dir.filePath("pb-big.mp4"),
                      done = m_dir.filePath("pb-done.mp4");
        const qint64 smallSize = 300001, bigSize = 4 << 20;
        WriteFile(small, smallSize);
        WriteFile(big, bigSize);
        WriteFile(done, 1000);
        dlg.AddFiles({done});
        dlg.OnBnClickedStart();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.IsWorkerRunning(), 20000);
        dlg.AddFiles({small, m_dir.filePath("pb-missing.mp4"), big});

        QTableView* table = dlg.FileTable();
        int checkedAt = -1;
        bool shownAtEnd = false;
        int barAtEnd = -1;
        QString rateAtEnd, barTextAtEnd;
        connect(&dlg, &CvstableDlg::workerNotified, &dlg, [&](int code, int value) {
            if (code == JN_ENABLE_START) {  // the final figures, at once
                shownAtEnd = panel->isVisible();
                barAtEnd = panel->Bar()->value();
                rateAtEnd = panel->RateLabel()->text();
                barTextAtEnd = panel->Bar()->text();
            }
            if (code != JN_PROGRESS || value <= 0 || value >= 100 || checkedAt >= 0) return;
            if (CellText(table, 3, kStatus) != QStringLiteral("正在加密")) return;
            checkedAt = value;
            const QModelIndex status = table->model()->index(3, kStatus);
            QCOMPARE(StatusCellDelegate::ShownText(status), QStringLiteral("正在加密  %1%").arg(value));
            QCOMPARE(StatusCellDelegate::ShownText(table->model()->index(0, kStatus)), QStringLiteral("完成"));
            QVERIFY(panel->isVisible());
            QCOMPARE(panel->Figures().TotalBytes(), smallSize + bigSize);
            QCOMPARE(panel->Figures().DoneBytes(), smallSize + bigSize * value / 100);
            // A screen reader hears the speed label's figures, not a fixed name.
            panel->ShowNow();
            QVERIFY(!panel->RateLabel()->text().isEmpty());
            QCOMPARE(QAccessible::queryAccessibleInterface(panel->RateLabel())->text(QAccessible::Name),
                     panel->RateLabel()->text());
        });
        QTest::mouseClick(dlg.StartButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.IsWorkerRunning(), 20000);
        QVERIFY(checkedAt > 0);
        QCOMPARE(Column(dlg, kStatus), (QStringList{"完成", "完成", "失败", "完成"}));
        for (int row = 0; row < 4; ++row) {
            const QModelIndex status = table->model()->index(row, kStatus);
            QCOMPARE(StatusCellDelegate::ShownText(status), status.data().toString());
        }
        QCOMPARE(dlg.StatusLabel()->text(), QStringLiteral("100%"));
        // The final figures are shown at once, then the panel goes.
        QVERIFY(shownAtEnd);
        QCOMPARE(barAtEnd, panel->Bar()->maximum());
        QVERIFY2(rateAtEnd.endsWith(QStringLiteral("剩余 0:00")), qPrintable(rateAtEnd));
        QCOMPARE(barTextAtEnd, QStringLiteral("完成 2 · 失败 1"));  // the skipped row is not counted
        QCOMPARE(panel->Figures().DoneBytes(), smallSize + bigSize);
        QCOMPARE(panel->Figures().SecondsLeft(), 0);
        // The outcome stays until the next action.
        QVERIFY(panel->isVisible());
        dlg.AddFiles({m_dir.filePath("next.mp4")});
        QVERIFY(!panel->isVisible());
    }

    // The end of a batch says on the panel, and to a screen reader, what became of its files.
    void batchEndSaysHowItWent_data() {
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("name");
        QTest::newRow("Chinese") << false << "完成 1 · 失败 1 · 停止 1 · 未开始 1"
                                 << "本批结果：完成 1 · 失败 1 · 停止 1 · 未开始 1";
        QTest::newRow("English") << true << "1 done · 1 failed · 1 stopped · 1 not started"
                                 << "Batch result: 1 done · 1 failed · 1 stopped · 1 not started";
    }

    void batchEndSaysHowItWent() {
        QFETCH(bool, english);
        QFETCH(QString, outcome);
        QFETCH(QString, name);
        QTranslator translator;
        if (english) {
            QVERIFY(translator.load(QStringLiteral("vorn_en"), QStringLiteral(":/vorn/i18n")));
            QCoreApplication::installTranslator(&translator);
        }
        const auto untranslate = qScopeGuard([&] { QCoreApplication::removeTranslator(&translator); });
        CvstableDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        const QString done = m_dir.filePath("how-done.mp4"), big = m_dir.filePath("how-big.mp4"),
                      next = m_dir.filePath("how-next.mp4");
        WriteFile(done, 1000);
        WriteFile(big, 4 << 20);
        WriteFile(next, 1000);
        dlg.AddFiles({done, m_dir.filePath("how-missing.mp4"), big, next});
        BatchProgressPanel* panel = dlg.BatchProgressPanel();
        bool cancelled = false;
        QString barText, barName, panelName;
        connect(&dlg, &CvstableDlg::workerNotified, &dlg, [&](int code, int value) {
            if (code == JN_PROGRESS && value > 0 && value < 100 && !cancelled &&
                dlg.FileTable()->model()->index(2, kStatus).data(kStatusRole).toString() == QStringLiteral("正在加密")) {
                cancelled = true;
                dlg.CancelButton()->click();
            }
            if (code == JN_ENABLE_START) {
                barText = panel->Bar()->text();
                barName = QAccessible::queryAccessibleInterface(panel->Bar())->text(QAccessible::Name);
                panelName = QAccessible::queryAccessibleInterface(panel)->text(QAccessible::Name);
            }
        });
        dlg.OnBnClickedStart();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.IsWorkerRunning(), 20000);
        QVERIFY(cancelled);
        QCOMPARE(barText, outcome);
        QCOMPARE(barName, name);
        QCOMPARE(panelName, name);
        // The next batch shows its percentage again.
        dlg.OnBnClickedStart();
        QCOMPARE(panel->Bar()->text().endsWith(QLatin1Char('%')), true);
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.IsWorkerRunning(), 20000);
    }

    void rowMenuAndDeleteKey() {
        CvstableDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        QList<QUrl> opened;
        dlg.SetFolderOpener([&](const QUrl& folder) {
            opened << folder;
            return true;
        });
        const QString out = m_dir.filePath("menu-out");
        QDir().mkpath(out);
        dlg.AddFiles({"/v/one.avi"});  // beside its source, in a folder that does not exist
        dlg.SetOutputFolder(out);
        dlg.AddFiles({"/v/two.avi", "/v/three.avi"});
        QTableView* table = dlg.FileTable();
        auto rightClick = [&](int row) {
            const QPoint at = table->visualRect(table->model()->index(row, 0)).center();
            QContextMenuEvent event(QContextMenuEvent::Mouse, at, table->viewport()->mapToGlobal(at));
            QApplication::sendEvent(table->viewport(), &event);
            QTRY_VERIFY(dlg.RowMenu()->isVisible());
        };

        rightClick(0);
        QCOMPARE(dlg.RowMenu()->actions(), (QList<QAction*>{dlg.OpenFolderAction(), dlg.RemoveRowsAction()}));
        QCOMPARE(dlg.OpenFolderAction()->text(), QStringLiteral("打开所在文件夹"));
        QCOMPARE(dlg.RemoveRowsAction()->text(), QStringLiteral("删除"));
        QVERIFY(!dlg.OpenFolderAction()->isEnabled());
        dlg.RowMenu()->hide();

        rightClick(1);
        QVERIFY(dlg.OpenFolderAction()->isEnabled());
        dlg.OpenFolderAction()->trigger();
        QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(out)});
        dlg.RemoveRowsAction()->trigger();  // the right-clicked row became the selection
        dlg.RowMenu()->hide();
        QCOMPARE(Column(dlg, kSource), (QStringList{"/v/one.avi", "/v/three.avi"}));

        table->selectRow(1);
        table->setFocus();
        QTest::keyClick(table, Qt::Key_Delete);
        QCOMPARE(Column(dlg, kSource), QStringList{"/v/one.avi"});
    }

    void finishedBatchNoticeWhileInactive() {
        CvstableDlg dlg;
        QStringList notices;
        dlg.SetBatchNotifier([&](const QString& text) { notices << text; });
        dlg.show();
        QWidget elsewhere;
        elsewhere.show();
        elsewhere.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
        const QString a = m_dir.filePath("notice.mp4");
        WriteFile(a, 1000);
        dlg.AddFiles({a, m_dir.filePath("missing.mp4")});
        dlg.OnBnClickedStart();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.IsWorkerRunning(), 20000);
        QCOMPARE(notices, QStringList{QStringLiteral("1 个文件已加密完成，1 个失败。")});

        // Watched by the user: no notice.
        dlg.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        dlg.OnBnClickedStart();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.IsWorkerRunning(), 20000);
        QCOMPARE(Column(dlg, kStatus), (QStringList{"完成", "失败"}));
        QCOMPARE(notices.size(), 1);
    }

    void batchRunsAndSkipsFinishedRows() {
        CvstableDlg dlg;
        QSignalSpy notes(&dlg, &CvstableDlg::workerNotified);
        // An empty table: both buttons come back at once.
        dlg.OnBnClickedStart();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.IsWorkerRunning(), 20000);
        QVERIFY(dlg.StartButton()->isEnabled() && dlg.CancelButton()->isEnabled());
        QCOMPARE(dlg.StatusLabel()->text(), QStringLiteral("就绪"));

        const QString a = m_dir.filePath("a.mp4"), c = m_dir.filePath("c.mp4");
        WriteFile(a, 300000);
        WriteFile(c, 100003);
        dlg.AddFiles({a, m_dir.filePath("missing.mp4"), c});
        notes.clear();
        dlg.OnBnClickedStart();
        QVERIFY(!dlg.StartButton()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.IsWorkerRunning(), 20000);
        QCOMPARE(Column(dlg, kStatus), (QStringList{"完成", "失败", "完成"}));
        QCOMPARE(dlg.StatusLabel()->text(), QStringLiteral("100%"));
        QVERIFY(dlg.StartButton()->isEnabled() && dlg.CancelButton()->isEnabled());
        QVERIFY(QFile::exists(m_dir.filePath("a_H.mp4")));
        QCOMPARE(QFileInfo(m_dir.filePath("c_H.mp4")).size(), 100003 + 64);
        QCOMPARE(notes.last().at(0).toInt(), int(JN_ENABLE_CANCEL));

        // Again: finished rows get no notification; the failed one runs again.
        const QString b = m_dir.filePath("b.mp4");
        WriteFile(b, 5000);
        dlg.AddFiles({b});
        notes.clear();
        dlg.OnBnClickedStart();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.IsWorkerRunning(), 20000);
        QList<int> startedJobs;
        for (const auto& note : notes) {
            if (note.at(0).toInt() == JN_JOB_STARTED) startedJobs << note.at(1).toInt();
        }
        QCOMPARE(startedJobs, (QList<int>{1, 3}));
        QCOMPARE(Column(dlg, kStatus), (QStringList{"完成", "失败", "完成", "完成"}));
    }

    void cancelInsideAFile() {
        CvstableDlg dlg;
        const QString big = m_dir.filePath("big.mp4"), next = m_dir.filePath("next.mp4");
        WriteFile(big, 4 << 20);
        WriteFile(next, 1000);
        dlg.AddFiles({big, next});
        bool cancelled = false;
        QString rateAtEnd;
        connect(&dlg, &CvstableDlg::workerNotified, &dlg, [&](int code, int value) {
            if (code == JN_PROGRESS && value > 0 && value < 100 && !cancelled) {
                cancelled = true;
                dlg.CancelButton()->click();
                QVERIFY(!dlg.CancelButton()->isEnabled());  // stopping
            }
            if (code == JN_ENABLE_START) rateAtEnd = dlg.BatchProgressPanel()->RateLabel()->text();
        });
        dlg.OnBnClickedStart();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.IsWorkerRunning(), 20000);
        QVERIFY(cancelled);
        QCOMPARE(Column(dlg, kStatus), (QStringList{"失败", "等待开始"}));
        QCOMPARE(rateAtEnd, QStringLiteral("已停止"));
        QVERIFY(dlg.StartButton()->isEnabled() && dlg.CancelButton()->isEnabled());
        QVERIFY(!QFile::exists(m_dir.filePath("big_H.mp4")));
        QCOMPARE(QDir(m_dir.path()).entryList({"*vorn-partial*"}, QDir::Files | QDir::Hidden).size(), 0);

        dlg.OnBnClickedStart();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.IsWorkerRunning(), 20000);
        QCOMPARE(Column(dlg, kStatus), (QStringList{"完成", "完成"}));
    }

    void closingDuringABatch_data() {
        QTest::addColumn<bool>("deleteAtOnce");
        QTest::newRow("deleted when the worker has ended") << false;
        QTest::newRow("deleted at once") << true;
    }

    void closingDuringABatch() {
        QFETCH(bool, deleteAtOnce);
        auto* dlg = new CvstableDlg;
        QPointer<CvstableDlg> guard(dlg);
        dlg->show();
        const QString big = m_dir.filePath("closing.mp4");
        WriteFile(big, 4 << 20);
        dlg->AddFiles({big});
        QSignalSpy finished(dlg, &QDialog::finished);
        bool closed = false;
        connect(dlg, &CvstableDlg::workerNotified, dlg, [&](int code, int value) {
            if (code == JN_PROGRESS && value > 0 && value < 100 && !closed) {
                closed = true;
                AnswerExitQuestion(QMessageBox::Yes);
                dlg->close();
            }
        });
        dlg->OnBnClickedStart();
        QTRY_VERIFY_WITH_TIMEOUT(closed, 20000);
        QCOMPARE(finished.count(), 1);
        QVERIFY(!dlg->isVisible());
        QVERIFY(g_stopRequested.load());
        if (deleteAtOnce) {
            delete dlg;
        } else {
            if (dlg->IsWorkerRunning()) connect(dlg, &CvstableDlg::workerEnded, dlg, &QObject::deleteLater);
            else dlg->deleteLater();
            QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), 20000);
        }
        QVERIFY(!QFile::exists(m_dir.filePath("closing_H.mp4")));
        QCOMPARE(QDir(m_dir.path()).entryList({"*vorn-partial*"}, QDir::Files | QDir::Hidden).size(), 0);
    }

    // Tab stops in resource order; the table is one of them whatever rows it holds.
    void tabOrder() {
        CvstableDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        dlg.AddFiles({"/v/one.avi", "/v/two.avi", "/v/three.avi"});
        const QList<QWidget*> stops = {dlg.StartButton(),       dlg.CancelButton(),
                                       dlg.DeleteButton(),      dlg.FileTable(),
                                       dlg.TemplateCombo(),     dlg.OutputFolderEdit(),
                                       dlg.InputFileEdit(),     dlg.AddFilesButton(),
                                       dlg.OutputFolderButton(), dlg.RetryButton(),
                                       dlg.CheckButton(),       dlg.ExportButton(),
                                       dlg.StartButton()};
        auto focused = [&](QWidget* stop) {
            QWidget* now = QApplication::focusWidget();
            return now == stop || (now && stop->isAncestorOf(now));
        };
        dlg.StartButton()->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(focused(dlg.StartButton()));
        for (qsizetype i = 1; i < stops.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QVERIFY2(focused(stops[i]), qPrintable(QStringLiteral("Tab %1 went to %2").arg(i).arg(
                                            QApplication::focusWidget()->metaObject()->className())));
        }
        dlg.FileTable()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(dlg.FileTable(), Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY(focused(dlg.DeleteButton()));
    }

    // The whole flow by keyboard alone: the buttons' Alt keys, the choosers answered by typing,
    // and a batch started with Alt+S.
    void keyboardOnlyFlow() {
        CvstableDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        struct Key { QPushButton* button; Qt::Key key; };
        for (const Key& key : {Key{dlg.StartButton(), Qt::Key_S}, Key{dlg.CancelButton(), Qt::Key_C},
                               Key{dlg.DeleteButton(), Qt::Key_D}}) {
            QSignalSpy clicked(key.button, &QPushButton::clicked);
            QTest::keyClick(&dlg, key.key, Qt::AltModifier);
            // A button's key "animates" the click: it comes a moment later.
            QTRY_COMPARE(clicked.count(), 1);
            if (dlg.IsWorkerRunning()) QVERIFY(QSignalSpy(&dlg, &CvstableDlg::workerEnded).wait(20000));
        }
        const QString input = m_dir.filePath("by-keyboard.mp4");
        WriteFile(input, 3000);
        const QString folder = m_dir.filePath("keyboard-out");
        QVERIFY(QDir().mkpath(folder));
        // Types `text` into the chooser's focused field and presses Enter, once it is shown.
        auto answerChooserByTyping = [&](const QString& text, bool* answered) {
            auto* poll = new QTimer(&dlg);
            connect(poll, &QTimer::timeout, poll, [=] {
                auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                // Shown and holding the focus, as the keys go where the focus is.
                if (!chooser || !chooser->isVisible() ||
                    !chooser->isAncestorOf(QApplication::focusWidget())) {
                    return;
                }
                poll->deleteLater();
                QTest::keyClicks(QApplication::focusWidget(), text);
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                *answered = true;
                if (chooser->isVisible()) chooser->reject();  // the test fails below
            });
            poll->start(10);
        };
        bool answered = false;
        answerChooserByTyping(folder, &answered);
        QTest::keyClick(&dlg, Qt::Key_O, Qt::AltModifier);
        QTRY_VERIFY(answered);
        QCOMPARE(dlg.OutputFolder(), folder);
        // The keys reach the active window only; the offscreen platform, unlike a window
        // manager, does not hand the activation back when a chooser closes.
        dlg.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        answered = false;
        answerChooserByTyping(input, &answered);
        QTest::keyClick(&dlg, Qt::Key_B, Qt::AltModifier);
        QTRY_VERIFY(answered);
        QCOMPARE(Column(dlg, kSource), QStringList{input});
        dlg.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        QSignalSpy ended(&dlg, &CvstableDlg::workerEnded);
        QTest::keyClick(&dlg, Qt::Key_S, Qt::AltModifier);
        QVERIFY(ended.wait(20000));
        QCOMPARE(Column(dlg, kStatus), QStringList{"完成"});
        QCOMPARE(QFileInfo(folder + "/by-keyboard_H.mp4").size(), 3000 + 64);
        // The row menu from the keyboard's menu key, for the current row.
        dlg.FileTable()->setFocus(Qt::TabFocusReason);
        dlg.FileTable()->setCurrentIndex(dlg.FileTable()->model()->index(0, 0));
        // What a desktop platform sends the focus widget for the menu key (the offscreen
        // platform makes none of its own).
        const QPoint middle = dlg.FileTable()->rect().center();
        QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, middle,
                                  dlg.FileTable()->mapToGlobal(middle), Qt::NoModifier);
        QApplication::sendEvent(QApplication::focusWidget(), &menuKey);
        QTRY_VERIFY(dlg.RowMenu()->isVisible());
        QCOMPARE(dlg.OpenFolderAction()->data().toString(), folder);
        QTest::keyClick(dlg.RowMenu(), Qt::Key_Escape);
        QTRY_VERIFY(!dlg.RowMenu()->isVisible());
    }


    // The flush of a finished file on a disk that takes its time: the row and the panel say the
    // file is being written to disk; Cancel then says it waits for the write, and once the write
    // ends nothing of the file is left.
    void flushOnASlowDisk_data() {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("flush ends") << false;
        QTest::newRow("Cancel during the flush") << true;
    }

    void flushOnASlowDisk() {
        QFETCH(bool, cancel);
        HeldFlushDisk disk(m_dir);
        if (!disk.Problem().isEmpty()) QSKIP(qPrintable("needs the held-flush FUSE file system: " + disk.Problem()));
        const QString input = m_dir.filePath("flushed.mp4");
        WriteFile(input, 300000);
        CvstableDlg dlg;
        dlg.SetOutputFolder(disk.Folder());
        dlg.AddFiles({input});
        dlg.OnBnClickedStart();
        QTRY_COMPARE_WITH_TIMEOUT(CellText(dlg.FileTable(), 0, kStatus), FlushingText(), 20000);
        QCOMPARE(dlg.BatchProgressPanel()->RateLabel()->text(), FlushingText());
        QCOMPARE(dlg.BatchProgressPanel()->RateLabel()->accessibleName(), QString());  // its text is its name
        QVERIFY(dlg.IsWorkerRunning());
        if (cancel) {
            QTest::mouseClick(dlg.CancelButton(), Qt::LeftButton);
            QCOMPARE(dlg.BatchProgressPanel()->RateLabel()->text(), StopAfterFlushText());
            QCOMPARE(CellText(dlg.FileTable(), 0, kStatus), FlushingText());  // still being written
        }
        disk.Release();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.IsWorkerRunning(), 20000);
        const QDir backing(disk.BackingFolder());
        QCOMPARE(backing.entryList({"*vorn-partial*"}, QDir::Files | QDir::Hidden).size(), 0);
        if (cancel) {
            QCOMPARE(Column(dlg, kStatus), QStringList{"失败"});
            QVERIFY(CellToolTip(dlg.FileTable(), 0, kStatus).startsWith(FailReasonText(FailReason::Stopped)));
            QCOMPARE(backing.entryList(QDir::Files | QDir::Hidden), QStringList());
            QCOMPARE(dlg.BatchProgressPanel()->RateLabel()->text(), QStringLiteral("已停止"));
        } else {
            QCOMPARE(Column(dlg, kStatus), QStringList{"完成"});
            QCOMPARE(QFileInfo(backing.filePath("flushed_H.mp4")).size(), 300000 + 64);
        }
    }

    // "校验" reads the done rows' outputs back: a good one is "已校验", a changed one fails at its
    // first differing byte, a missing one says so; the failed ones run again with "开始", while
    // verified rows are left alone. With rows selected, only those are checked.
    void checkGoodTamperedAndMissingOutputs() {
        CvstableDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        const QString good = m_dir.filePath("good.mp4"), tampered = m_dir.filePath("tampered.mp4"),
                      missing = m_dir.filePath("missing-out.mp4");
        for (const QString& path : {good, tampered, missing}) WriteFile(path, 1000);
        dlg.AddFiles({good, tampered, missing});
        dlg.OnBnClickedStart();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.IsWorkerRunning(), 20000);
        QCOMPARE(Column(dlg, kStatus), (QStringList{"完成", "完成", "完成"}));
        {
            // 1000 bytes: 31 blocks, then 8 bytes in clear; byte 995 is one of those.
            QFile file(m_dir.filePath("tampered_H.mp4"));
            QVERIFY(file.open(QIODevice::ReadWrite));
            file.seek(995);
            const char flipped = static_cast<char>(file.peek(1)[0] ^ 0x5a);
            file.write(&flipped, 1);
        }
        QVERIFY(QFile::remove(m_dir.filePath("missing-out_H.mp4")));
        const QDateTime goodWritten = QFileInfo(m_dir.filePath("good_H.mp4")).lastModified();

        QSignalSpy notes(&dlg, &CvstableDlg::workerNotified);
        QTest::mouseClick(dlg.CheckButton(), Qt::LeftButton);
        QVERIFY(!dlg.StartButton()->isEnabled() && !dlg.CheckButton()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.IsWorkerRunning(), 20000);
        QCOMPARE(Column(dlg, kStatus), (QStringList{"已校验", "校验失败", "校验失败"}));
        QVERIFY(CellToolTip(dlg.FileTable(), 0, kStatus).isEmpty());
        QCOMPARE(CellToolTip(dlg.FileTable(), 1, kStatus), CheckFailureText(int(OutputCheck::Status::ContentDiffers), 995, 0));
        QVERIFY(CellToolTip(dlg.FileTable(), 1, kStatus).contains("995"));
        QCOMPARE(CellToolTip(dlg.FileTable(), 2, kStatus), CheckFailureText(int(OutputCheck::Status::Missing), 0, 0));
        QVERIFY(CellToolTip(dlg.FileTable(), 2, kOutput).endsWith("\n" + m_dir.filePath("missing-out_H.mp4")));
        QVERIFY(dlg.BatchProgressPanel()->Bar()->format().contains(QStringLiteral("失败 2")));
        bool sawPercent = false;
        for (const auto& note : notes) sawPercent = sawPercent || note.at(0).toInt() == JN_PROGRESS;
        QVERIFY(sawPercent);

        dlg.OnBnClickedStart();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.IsWorkerRunning(), 20000);
        QCOMPARE(Column(dlg, kStatus), (QStringList{"已校验", "完成", "完成"}));
        QCOMPARE(QFileInfo(m_dir.filePath("good_H.mp4")).lastModified(), goodWritten);

        dlg.FileTable()->selectRow(2);
        QTest::mouseClick(dlg.CheckButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.IsWorkerRunning(), 20000);
        QCOMPARE(Column(dlg, kStatus), (QStringList{"已校验", "完成", "已校验"}));
    }

    // Cancel during a check stops it between pieces: the rows are as they were, no worse.
    void cancelDuringACheck() {
        CvstableDlg dlg;
        const QString first = m_dir.filePath("check-big-1.mp4"), second = m_dir.filePath("check-big-2.mp4");
        WriteFile(first, 4 << 20);
        WriteFile(second, 4 << 20);
        dlg.AddFiles({first, second});
        dlg.OnBnClickedStart();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.IsWorkerRunning(), 20000);
        bool cancelled = false;
        QString rowWhenCancelled, rateAtEnd;
        connect(&dlg, &CvstableDlg::workerNotified, &dlg, [&](int code, int value) {
            if (code == JN_PROGRESS && value > 0 && value < 100 && !cancelled) {
                cancelled = true;
                rowWhenCancelled = StatusCellDelegate::ShownText(dlg.FileTable()->model()->index(0, kStatus));
                dlg.CancelButton()->click();
            }
            if (code == JN_ENABLE_START) rateAtEnd = dlg.BatchProgressPanel()->RateLabel()->text();
        });
        dlg.OnBnClickedCheck();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.IsWorkerRunning(), 20000);
        QVERIFY(cancelled);
        QVERIFY2(rowWhenCancelled.startsWith(CheckingText() + "  "), qPrintable(rowWhenCancelled));
        QCOMPARE(Column(dlg, kStatus), (QStringList{"完成", "完成"}));
        QCOMPARE(rateAtEnd, QStringLiteral("已停止"));
        QVERIFY(dlg.StartButton()->isEnabled() && dlg.CancelButton()->isEnabled());
    }

    // "重试" runs failed rows again without adding them anew, under the names they had: the
    // selected ones, or all failed ones when none is selected; done and waiting rows stay.
    void retryFailedRows() {
        CvstableDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        const QString x = m_dir.filePath("later-x.mp4"), y = m_dir.filePath("later-y.mp4"),
                      done = m_dir.filePath("done.mp4"), waiting = m_dir.filePath("waiting.mp4");
        WriteFile(done, 2000);
        dlg.AddFiles({x, y, done});
        dlg.OnBnClickedStart();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.IsWorkerRunning(), 20000);
        QCOMPARE(Column(dlg, kStatus), (QStringList{"失败", "失败", "完成"}));
        const QStringList outputs = Column(dlg, kOutput);
        const QDateTime doneWritten = QFileInfo(m_dir.filePath("done_H.mp4")).lastModified();
        WriteFile(x, 1000);
        WriteFile(y, 1000);
        WriteFile(waiting, 1000);
        dlg.AddFiles({waiting});

        dlg.FileTable()->selectRow(1);
        QTest::mouseClick(dlg.RetryButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.IsWorkerRunning(), 20000);
        QCOMPARE(Column(dlg, kStatus), (QStringList{"失败", "完成", "完成", "等待开始"}));

        dlg.FileTable()->clearSelection();
        QTest::mouseClick(dlg.RetryButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.IsWorkerRunning(), 20000);
        QCOMPARE(Column(dlg, kStatus), (QStringList{"完成", "完成", "完成", "等待开始"}));
        QCOMPARE(Column(dlg, kOutput).mid(0, 3), outputs);
        QCOMPARE(CellText(dlg.FileTable(), 0, 1), QStringLiteral("1000 bytes"));  // missing when added
        QCOMPARE(RowCount(dlg.FileTable()), 4);
        QCOMPARE(QFileInfo(outputs[0]).size(), 1000 + 64);
        QCOMPARE(QFileInfo(m_dir.filePath("done_H.mp4")).lastModified(), doneWritten);
        QVERIFY(!QFile::exists(m_dir.filePath("waiting_H.mp4")));
    }

    // "导出记录...": every row with the fields of vorn-cli --json, its template and the check's
    // result, as CSV with a byte order mark (Chinese names and a comma in a name read back
    // exactly) or JSON lines; written under its name with no temporary file left.
    void exportRecord() {
        CvstableDlg dlg;
        const QString named = m_dir.filePath("中文 名,1.mp4"), gone = m_dir.filePath("不存在.mp4");
        WriteFile(named, 5000);
        dlg.AddFiles({named, gone});
        dlg.OnBnClickedStart();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.IsWorkerRunning(), 20000);
        dlg.OnBnClickedCheck();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.IsWorkerRunning(), 20000);
        QCOMPARE(Column(dlg, kStatus), (QStringList{"已校验", "失败"}));
        const QString templateName = dlg.TemplateCombo()->currentText();
        const QString number = QString::number(SelectedPlateId);

        const QString csvPath = m_dir.filePath("记录.csv");
        QCOMPARE(dlg.ExportRecord(csvPath, false), QString());
        const QByteArray csv = ReadAll(csvPath);
        QVERIFY(csv.startsWith("\xEF\xBB\xBF"));
        const QStringList lines = QString::fromUtf8(csv.mid(3)).split("\r\n", Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        QCOMPARE(CsvFields(lines[0]), (QStringList{"input", "output", "template_number", "template_name", "status",
                                                   "reason", "reason_text", "bytes", "seconds", "verification",
                                                   "started"}));
        QStringList first = CsvFields(lines[1]);
        QCOMPARE(first.size(), 11);
        QCOMPARE(first.mid(0, 6), (QStringList{named, CellText(dlg.FileTable(), 0, kOutput), number, templateName,
                                               "done", ""}));
        QCOMPARE(first[7], QStringLiteral("5000"));
        QCOMPARE(first[9], QStringLiteral("verified"));
        const QStringList second = CsvFields(lines[2]);
        QCOMPARE(second.mid(0, 6), (QStringList{gone, CellText(dlg.FileTable(), 1, kOutput), "", "", "failed",
                                                "input-unreadable"}));
        QCOMPARE(second[6], FailReasonText(FailReason::InputUnreadable));
        QCOMPARE(second[9], QString());

        const QString jsonPath = m_dir.filePath("记录.jsonl");
        QCOMPARE(dlg.ExportRecord(jsonPath, true), QString());
        const QList<QByteArray> jsonLines = ReadAll(jsonPath).split('\n');
        QCOMPARE(jsonLines.size(), 3);  // two lines and the empty rest after the last newline
        QVERIFY2(jsonLines[0].startsWith("{\"input\":") && jsonLines[0].contains("\"verification\":\"verified\",\"started\":\""),
                 jsonLines[0].constData());  // vorn-cli's order of fields
        const QJsonObject one = QJsonDocument::fromJson(jsonLines[0]).object();
        QCOMPARE(one.value("input").toString(), named);
        QCOMPARE(one.value("template_number").toInt(), SelectedPlateId);
        QCOMPARE(one.value("template_name").toString(), templateName);
        QCOMPARE(one.value("status").toString(), QStringLiteral("done"));
        QVERIFY(one.value("reason").isNull());
        QCOMPARE(one.value("bytes").toInteger(), 5000);
        QCOMPARE(one.value("verification").toString(), QStringLiteral("verified"));
        const QJsonObject two = QJsonDocument::fromJson(jsonLines[1]).object();
        QCOMPARE(two.value("reason").toString(), QStringLiteral("input-unreadable"));
        QVERIFY(two.value("template_number").isNull() && two.value("verification").isNull());

        QCOMPARE(QDir(m_dir.path()).entryList({"*vorn-partial*"}, QDir::Files | QDir::Hidden).size(), 0);
        QVERIFY(!dlg.ExportRecord(m_dir.filePath("record-folder-never-made/record.csv"), false).isEmpty());
    }

    // Texts from outside (the service's template names, file names) that a spreadsheet would run
    // as a formula are kept as text in the CSV record; the JSON lines keep them as they are.
    void recordKeepsFormulasAsText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("cell");
        QTest::newRow("formula") << "=HYPERLINK(\"http://x\",\"y\")" << "'=HYPERLINK(\"http://x\",\"y\")";
        QTest::newRow("plus") << "+1+cmd" << "'+1+cmd";
        QTest::newRow("minus") << "-2+3" << "'-2+3";
        QTest::newRow("at") << "@SUM(A1)" << "'@SUM(A1)";
        QTest::newRow("tab") << "\t=1" << "'\t=1";
        QTest::newRow("plain Chinese") << "标准模板" << "标准模板";
        QTest::newRow("inner equals") << "a=b" << "a=b";
    }

    void recordKeepsFormulasAsText() {
        QFETCH(QString, text);
        QFETCH(QString, cell);
        RowRecord record{"/m/a.mp4", "/m/a_H.mp4", 7, text, "done", nullptr, QString(), 10, 0.5, nullptr};
        const QStringList lines = QString::fromUtf8(RecordCsv({record}).mid(3)).split("\r\n", Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(CsvFields(lines[1]).value(3), cell);
        QCOMPARE(QJsonDocument::fromJson(RecordJsonLines({record})).object().value("template_name").toString(), text);
    }

    // Nothing outlives a run unless vorn.ini switches remembering the output folder on; then it
    // comes back at the next start from a settings store of this test's own, and a folder that
    // is gone is said to be gone. Column widths are never kept.
    void keepsTheOutputFolderOnlyWhenProvisioned() {
        const QSettings store(QSettings::IniFormat, QSettings::UserScope, "vorn", "workbench");
        QVERIFY2(store.fileName().startsWith(QDir::tempPath()), qPrintable(store.fileName()));
        const QString folder = m_dir.filePath("kept-folder");
        QVERIFY(QDir().mkpath(folder));
        {
            CvstableDlg dlg;
            dlg.SetOutputFolder(folder);
            dlg.FileTable()->horizontalHeader()->resizeSection(1, 123);
        }
        QVERIFY(!QFile::exists(store.fileName()));  // off: nothing written
        CvstableDlg fresh;
        QVERIFY(fresh.OutputFolder().isEmpty());
        QCOMPARE(fresh.FileTable()->columnWidth(1), fresh.FileTable()->columnWidth(0));

        SetRememberOutputFolder(true);
        const auto off = qScopeGuard([] { SetRememberOutputFolder(false); });
        { CvstableDlg dlg; dlg.SetOutputFolder(folder); }
        {
            CvstableDlg dlg;
            QCOMPARE(dlg.OutputFolder(), folder);
            QCOMPARE(dlg.OutputFolderEdit()->text(), QDir::toNativeSeparators(folder));
            QVERIFY(dlg.NoticeLabel()->isHidden());
            dlg.AddFiles({m_dir.filePath("kept.mp4")});
            QCOMPARE(CellText(dlg.FileTable(), 0, kOutput), folder + "/kept_H.mp4");
        }
        QVERIFY(QDir(folder).removeRecursively());
        CvstableDlg dlg;
        QVERIFY(dlg.OutputFolder().isEmpty() && dlg.OutputFolderEdit()->text().isEmpty());
        QVERIFY(!dlg.NoticeLabel()->isHidden());
        QVERIFY2(dlg.NoticeLabel()->text().contains(QDir::toNativeSeparators(folder)), qPrintable(dlg.NoticeLabel()->text()));
    }

    // Within a run each chooser starts where it last ended, also in a later workbench.
    void choosersStartInTheFolderLastUsed() {
        // Earlier cases leave the choosers in folders of theirs that are gone by now.
        vorn::SetLastChooserFolder(vorn::Chooser::Files, QString());
        vorn::SetLastChooserFolder(vorn::Chooser::OutputFolder, QString());
        const QString media = m_dir.filePath("chooser-media"), out = m_dir.filePath("chooser-out");
        QVERIFY(QDir().mkpath(media) && QDir().mkpath(out));
        WriteFile(media + "/c.mp4", 10);
        {
            CvstableDlg dlg;
            WhenChooserShown([&](QFileDialog* chooser) {
                chooser->setDirectory(media);
                // Typed, as selectFile finds nothing until the chooser's model has listed the folder.
                if (auto* name = chooser->findChild<QLineEdit*>("fileNameEdit")) name->setText(media + "/c.mp4");
                static_cast<QDialog*>(chooser)->accept();
            });
            QTest::mouseClick(dlg.AddFilesButton(), Qt::LeftButton);
            QCOMPARE(Column(dlg, kSource), QStringList{media + "/c.mp4"});
            WhenChooserShown([&](QFileDialog* chooser) {
                chooser->setDirectory(out);
                // The folder itself, not a name the chooser may have put in its field meanwhile.
                if (auto* name = chooser->findChild<QLineEdit*>("fileNameEdit")) name->clear();
                static_cast<QDialog*>(chooser)->accept();
            });
            QTest::mouseClick(dlg.OutputFolderButton(), Qt::LeftButton);
            QCOMPARE(QDir::cleanPath(dlg.OutputFolder()), QDir::cleanPath(out));
        }
        CvstableDlg dlg;
        QVERIFY(dlg.OutputFolder().isEmpty());  // a new workbench starts with no folder
        for (QPushButton* button : {dlg.AddFilesButton(), dlg.OutputFolderButton()}) {
            QString startedIn;
            WhenChooserShown([&](QFileDialog* chooser) {
                startedIn = chooser->directory().absolutePath();
                chooser->reject();
            });
            QTest::mouseClick(button, Qt::LeftButton);
            QCOMPARE(startedIn, button == dlg.AddFilesButton() ? media : out);
        }
    }

    // The folder chosen after rows were added: the rows keep their outputs, the window says so
    // (how many, where), and its one action moves the rows not done to the new folder.
    void outputFolderChosenAfterAddingFiles() {
        CvstableDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QVERIFY(dlg.OutputFolderEdit()->isReadOnly());
        const QString a = m_dir.filePath("trap-a.mp4"), b = m_dir.filePath("trap-b.mp4"),
                      out1 = m_dir.filePath("out1"), out2 = m_dir.filePath("out2");
        QVERIFY(QDir().mkpath(out1) && QDir().mkpath(out2));
        WriteFile(a, 100);
        WriteFile(b, 100);
        dlg.AddFiles({a});
        dlg.OnBnClickedStart();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.IsWorkerRunning(), 20000);
        dlg.AddFiles({b, m_dir.filePath("trap-missing.mp4")});
        dlg.SetOutputFolder(out1);
        // The Part's rule holds: nothing moved yet.
        QCOMPARE(Column(dlg, kOutput), (QStringList{m_dir.filePath("trap-a_H.mp4"), m_dir.filePath("trap-b_H.mp4"),
                                                    m_dir.filePath("trap-missing_H.mp4")}));
        QVERIFY(dlg.NoticeLabel()->isVisible());
        QVERIFY2(dlg.NoticeLabel()->text().contains("2 ") &&
                     dlg.NoticeLabel()->text().contains(QDir::toNativeSeparators(m_dir.path())),
                 qPrintable(dlg.NoticeLabel()->text()));
        QVERIFY(dlg.NoticeActionButton()->isVisible());
        QAccessibleInterface* action = QAccessible::queryAccessibleInterface(dlg.NoticeActionButton());
        QVERIFY(action->text(QAccessible::Name).startsWith(dlg.NoticeActionButton()->text()));
        QTest::mouseClick(dlg.NoticeActionButton(), Qt::LeftButton);
        // The done row keeps the file it has; the others now write into out1.
        QCOMPARE(Column(dlg, kOutput), (QStringList{m_dir.filePath("trap-a_H.mp4"), out1 + "/trap-b_H.mp4",
                                                    out1 + "/trap-missing_H.mp4"}));
        QVERIFY(dlg.NoticeLabel()->text().contains(QDir::toNativeSeparators(out1)));
        QVERIFY(!dlg.NoticeActionButton()->isVisible());
        // Another folder, and the default is kept: the rows stay where they are.
        dlg.SetOutputFolder(out2);
        QVERIFY(dlg.NoticeActionButton()->isVisible());
        dlg.AddFiles({});  // the next action: the notice goes
        QVERIFY(!dlg.NoticeLabel()->isVisible());
        QCOMPARE(CellText(dlg.FileTable(), 1, kOutput), out1 + "/trap-b_H.mp4");
        // The output cell shows the name first and its folder, its text stays the whole path.
        QCOMPARE(OutputCellDelegate::Parts(out1 + "/trap-b_H.mp4"),
                 std::make_pair(QStringLiteral("trap-b_H.mp4"), QDir::toNativeSeparators(out1)));
        QVERIFY(dynamic_cast<OutputCellDelegate*>(dlg.FileTable()->itemDelegateForColumn(kOutput)));
        // Typing into the field sets nothing.
        QTest::keyClicks(dlg.OutputFolderEdit(), "typed");
        QCOMPARE(dlg.OutputFolder(), out2);
    }

    // The new buttons as a screen reader finds them: named by their visible words, described.
    void newButtonsForScreenReaders() {
        CvstableDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        for (QPushButton* button : {dlg.RetryButton(), dlg.CheckButton(), dlg.ExportButton()}) {
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(button);
            QVERIFY(face);
            QVERIFY2(face->text(QAccessible::Name).startsWith(WithoutMnemonic(button->text())),
                     qPrintable(face->text(QAccessible::Name)));
            QVERIFY(!face->text(QAccessible::Description).isEmpty());
        }
    }

    // With no template there is nothing to mark files with: Start stays disabled, and Cancel
    // works as when idle.
    void startNeedsATemplate() {
        SetPlates(QString());
        CvstableDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        const QString input = m_dir.filePath("untemplated.mp4");
        WriteFile(input, 1000);
        dlg.AddFiles({input});
        QVERIFY(!dlg.StartButton()->isEnabled());
        // Why, where the user looks: Start's tooltip and description, and a line in the window.
        QCOMPARE(dlg.StartButton()->toolTip(), NoTemplateText());
        QCOMPARE(QAccessible::queryAccessibleInterface(dlg.StartButton())->text(QAccessible::Description),
                 NoTemplateText());
        QVERIFY(dlg.NoTemplateLabel()->isVisible());
        QCOMPARE(dlg.NoTemplateLabel()->text(), NoTemplateText());
        QTest::mouseClick(dlg.StartButton(), Qt::LeftButton);
        QVERIFY(!dlg.IsWorkerRunning());
        QTest::mouseClick(dlg.CancelButton(), Qt::LeftButton);
        QVERIFY(dlg.CancelButton()->isEnabled());
        QVERIFY(!dlg.StartButton()->isEnabled());
        QCOMPARE(Column(dlg, kStatus), QStringList{"等待开始"});
        QVERIFY(!QFile::exists(m_dir.filePath("untemplated_H.mp4")));

        // With templates the line goes and Start says what it does.
        SetPlates(QString::fromUtf8(vorn::testing::SamplePlateTable()));
        CvstableDlg templated;
        templated.show();
        QVERIFY(QTest::qWaitForWindowExposed(&templated));
        QVERIFY(templated.StartButton()->isEnabled() && templated.StartButton()->toolTip().isEmpty());
        QVERIFY(!templated.NoTemplateLabel()->isVisible());
        QCOMPARE(templated.StartButton()->accessibleDescription(), QStringLiteral("加密列表中尚未完成的文件"));
    }

    // Rows A (large), B (its source missing), C. While A is being encrypted its row is deleted,
    // and a row added meanwhile is deleted too. Every status lands on the row of its own job.
    void deletingARowDuringABatch() {
        CvstableDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        const QString a = m_dir.filePath("del-a.mp4"), b = m_dir.filePath("del-b.mp4"),
                      c = m_dir.filePath("del-c.mp4"), d = m_dir.filePath("del-d.mp4");
        WriteFile(a, 4 << 20);
        WriteFile(c, 5000);
        WriteFile(d, 10);
        dlg.AddFiles({a, b, c});
        bool deleted = false;
        connect(&dlg, &CvstableDlg::workerNotified, &dlg, [&](int code, int value) {
            if (code != JN_PROGRESS || value <= 0 || value >= 100 || deleted) return;
            deleted = true;
            DeleteWithButton(dlg, {a});
            dlg.AddFiles({d});
            DeleteWithButton(dlg, {d});
            // The running job's row stays, set aside, until the batch ends; d was in no batch.
            QCOMPARE(Column(dlg, kSource), (QStringList{a, b, c}));
            QCOMPARE(CellText(dlg.FileTable(), 0, kStatus), QStringLiteral("正在加密"));
            QCOMPARE(CellToolTip(dlg.FileTable(), 0, kSource), SetAsideText() + "\n" + a);
            QVERIFY(dlg.FileTable()->selectionModel()->selectedRows().isEmpty());
        });
        QTest::mouseClick(dlg.StartButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.IsWorkerRunning(), 20000);
        QVERIFY(deleted);
        QCOMPARE(Column(dlg, kSource), (QStringList{b, c}));
        QCOMPARE(Column(dlg, kStatus), (QStringList{"失败", "完成"}));
        QVERIFY(CellToolTip(dlg.FileTable(), 0, kStatus).startsWith(QStringLiteral("源文件无法读取")));
        QVERIFY(CellToolTip(dlg.FileTable(), 1, kStatus).isEmpty());
        QCOMPARE(QFileInfo(m_dir.filePath("del-a_H.mp4")).size(), (4 << 20) + 64);
        CheckDoneRowsHaveTheirFiles(dlg);

        // Again: B is tried again, C is not.
        QSignalSpy notes(&dlg, &CvstableDlg::workerNotified);
        QTest::mouseClick(dlg.StartButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.IsWorkerRunning(), 20000);
        QList<int> startedJobs;
        for (const auto& note : notes) {
            if (note.at(0).toInt() == JN_JOB_STARTED) startedJobs << note.at(1).toInt();
        }
        QCOMPARE(startedJobs, QList<int>{0});
        QCOMPARE(Column(dlg, kStatus), (QStringList{"失败", "完成"}));
    }

    // A waiting row deleted while a bigger file is encrypted is still made: it shows its real
    // status until the batch ends, and the end-of-batch line and the record count it after it
    // has left the list.
    void rowDeletedDuringABatchIsCounted() {
        CvstableDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        const QString big = m_dir.filePath("counted-big.mp4"), small = m_dir.filePath("counted-small.mp4");
        WriteFile(big, 4 << 20);
        WriteFile(small, 3000);
        dlg.AddFiles({big, small});
        bool deleted = false;
        QString smallStatusWhenDone;
        connect(&dlg, &CvstableDlg::workerNotified, &dlg, [&](int code, int value) {
            if (code == JN_PROGRESS && value > 0 && !deleted) {
                deleted = true;
                DeleteWithButton(dlg, {small});
                QCOMPARE(Column(dlg, kSource), (QStringList{big, small}));
            }
            if (code == JN_JOB_DONE && value == 1) smallStatusWhenDone = CellText(dlg.FileTable(), 1, kStatus);
        });
        QTest::mouseClick(dlg.StartButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.IsWorkerRunning(), 20000);
        QVERIFY(deleted);
        QCOMPARE(smallStatusWhenDone, QStringLiteral("完成"));
        QCOMPARE(Column(dlg, kSource), QStringList{big});
        QVERIFY(QFileInfo::exists(m_dir.filePath("counted-small_H.mp4")));
        const QString outcome = dlg.BatchProgressPanel()->Bar()->format();
        QVERIFY2(outcome.startsWith(QStringLiteral("完成 2")) && outcome.contains(QStringLiteral("1 个已从列表删除")),
                 qPrintable(outcome));

        const QString path = m_dir.filePath("counted.jsonl");
        QCOMPARE(dlg.ExportRecord(path, true), QString());
        QList<QByteArray> lines = ReadAll(path).split('\n');
        lines.removeAll(QByteArray());
        QCOMPARE(lines.size(), 2);
        const QJsonObject left = QJsonDocument::fromJson(lines[1]).object();
        QCOMPARE(left.value("input").toString(), small);
        QCOMPARE(left.value("status").toString(), QStringLiteral("done"));
        QCOMPARE(left.value("bytes").toInteger(), 3000);
    }

    // The record tells what the batch did: the template whose keys it took (not the box's edit
    // text), the bytes the output really holds (the source was replaced before Retry), when the
    // batch began, seconds as plain decimals; and the window says where it saved the record.
    void recordTellsWhatTheBatchDid() {
        CvstableDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        const QString source = m_dir.filePath("told.mp4"), out = m_dir.filePath("told-out");
        WriteFile(source, 101);
        dlg.SetOutputFolder(out);  // not there yet: the first run fails
        dlg.AddFiles({source});
        const QString prepared = dlg.TemplateCombo()->currentText();
        const int number = SelectedPlateId;
        dlg.TemplateCombo()->setEditText("zz");
        dlg.OnBnClickedStart();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.IsWorkerRunning(), 20000);
        QCOMPARE(Column(dlg, kStatus), QStringList{"失败"});
        WriteFile(source, 4);
        QVERIFY(QDir().mkpath(out));
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        dlg.OnBnClickedRetry();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.IsWorkerRunning(), 20000);
        QCOMPARE(Column(dlg, kStatus), QStringList{"完成"});

        const QString path = m_dir.filePath("told.jsonl");
        QCOMPARE(dlg.ExportRecord(path, true), QString());
        const QByteArray line = ReadAll(path).trimmed();
        const QJsonObject record = QJsonDocument::fromJson(line).object();
        QCOMPARE(record.value("template_name").toString(), prepared);
        QCOMPARE(record.value("template_number").toInt(), number);
        QCOMPARE(record.value("bytes").toInteger(), 4);
        QVERIFY2(QRegularExpression("\"seconds\":[0-9]+\\.[0-9]{3},").match(QString::fromUtf8(line)).hasMatch(),
                 line.constData());
        const QDateTime started = QDateTime::fromString(record.value("started").toString(), Qt::ISODate);
        QVERIFY2(started.isValid() && started >= before && started <= QDateTime::currentDateTime(),
                 qPrintable(record.value("started").toString()));
        QVERIFY(dlg.NoticeLabel()->isVisible());
        QVERIFY(dlg.NoticeLabel()->text().contains(QDir::toNativeSeparators(path)));
    }

    // Earlier outputs among the files added are held back and named; the notice's action adds
    // them on purpose.
    void protectedFilesAreNotAddedSilently() {
        CvstableDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        const QString source = m_dir.filePath("again.mp4"), output = m_dir.filePath("again_H.mp4");
        const QString lookalike = m_dir.filePath("plain_H.mp4");
        WriteFile(source, 500);
        WriteFile(lookalike, 500);  // named like an output, but no trailer
        dlg.AddFiles({source});
        dlg.OnBnClickedStart();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.IsWorkerRunning(), 20000);
        QVERIFY(QFileInfo::exists(output));
        dlg.DropUrls(Urls({source, output, lookalike}));
        QCOMPARE(Column(dlg, kSource), (QStringList{source, lookalike}));
        QVERIFY(dlg.NoticeLabel()->isVisible());
        QVERIFY2(dlg.NoticeLabel()->text().startsWith("1 ") && dlg.NoticeLabel()->text().contains(QDir::toNativeSeparators(output)),
                 qPrintable(dlg.NoticeLabel()->text()));
        QTest::mouseClick(dlg.NoticeActionButton(), Qt::LeftButton);
        QCOMPARE(Column(dlg, kSource), (QStringList{source, lookalike, output}));
        QVERIFY(!dlg.NoticeLabel()->isVisible());
    }

    // The selected row's reason in the window without hovering; a stopped row and a failed one
    // read "失败" alike but differ in icon and in what a screen reader hears.
    void failedRowsTellWhyInTheWindow() {
        CvstableDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        const QString big = m_dir.filePath("why-big.mp4"), gone = m_dir.filePath("why-gone.mp4");
        WriteFile(big, 8 << 20);
        dlg.AddFiles({gone, big});
        connect(&dlg, &CvstableDlg::workerNotified, &dlg, [&](int code, int value) {
            if (code == JN_PROGRESS && value > 0 && dlg.CancelButton()->isEnabled()) {
                QTest::mouseClick(dlg.CancelButton(), Qt::LeftButton);
                // Grey, and saying why.
                QVERIFY(!dlg.CancelButton()->toolTip().isEmpty());
            }
        });
        QTest::mouseClick(dlg.StartButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.IsWorkerRunning(), 20000);
        QCOMPARE(Column(dlg, kStatus), (QStringList{"失败", "失败"}));
        QAbstractItemModel* model = dlg.FileTable()->model();
        const QModelIndex failed = model->index(0, kStatus), stopped = model->index(1, kStatus);
        QVERIFY(!failed.data(Qt::DecorationRole).value<QIcon>().isNull());
        QVERIFY(failed.data(Qt::DecorationRole).value<QIcon>().cacheKey() !=
                stopped.data(Qt::DecorationRole).value<QIcon>().cacheKey());
        QCOMPARE(failed.data(Qt::AccessibleTextRole).toString(), FailedStatusSpoken("失败", false));
        QCOMPARE(stopped.data(Qt::AccessibleTextRole).toString(), FailedStatusSpoken("失败", true));
        QCOMPARE(failed.data(Qt::AccessibleDescriptionRole).toString(), FailReasonText(FailReason::InputUnreadable));

        QVERIFY(dlg.RowReasonLabel()->isHidden());
        dlg.FileTable()->selectRow(0);
        QVERIFY(dlg.RowReasonLabel()->isVisible());
        QCOMPARE(dlg.RowReasonLabel()->toolTip(), "why-gone.mp4：" + FailReasonText(FailReason::InputUnreadable));
        QCOMPARE(QAccessible::queryAccessibleInterface(dlg.RowReasonLabel())->text(QAccessible::Name),
                 dlg.RowReasonLabel()->toolTip());
        dlg.FileTable()->selectRow(1);
        QCOMPARE(dlg.RowReasonLabel()->toolTip(), "why-big.mp4：" + FailReasonText(FailReason::Stopped));
        dlg.FileTable()->clearSelection();
        QVERIFY(dlg.RowReasonLabel()->isHidden());
        // The end-of-batch line is still there.
        QVERIFY(dlg.BatchProgressPanel()->isVisible());
    }

    // While a batch runs the grey buttons say why; during a check the status label tells the
    // check's progress and gets its encryption percentage back at the end.
    void busyButtonsAndTheCheckLabel() {
        CvstableDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        const QString big = m_dir.filePath("busy.mp4");
        WriteFile(big, 8 << 20);
        dlg.AddFiles({big});
        QStringList greyWithoutReason;
        connect(&dlg, &CvstableDlg::workerNotified, &dlg, [&](int code, int) {
            if (code != JN_PROGRESS) return;
            for (QPushButton* button : {dlg.StartButton(), dlg.RetryButton(), dlg.CheckButton(), dlg.ExportButton()}) {
                if (!button->isEnabled() && (button->toolTip().isEmpty() || button->accessibleDescription() != button->toolTip())) {
                    greyWithoutReason << button->text();
                }
            }
        });
        dlg.OnBnClickedStart();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.IsWorkerRunning(), 20000);
        QCOMPARE(dlg.StatusLabel()->text(), QStringLiteral("100%"));
        QSet<QString> checkLabels;
        connect(&dlg, &CvstableDlg::workerNotified, &dlg, [&](int code, int) {
            if (code == JN_PROGRESS) checkLabels << dlg.StatusLabel()->text();
        });
        dlg.OnBnClickedCheck();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.IsWorkerRunning(), 20000);
        QCOMPARE(greyWithoutReason, QStringList());
        QVERIFY2(checkLabels.contains(CheckingPercentText(100)) && !checkLabels.contains("100%"),
                 qPrintable(QStringList(checkLabels.values()).join('|')));
        QCOMPARE(dlg.StatusLabel()->text(), QStringLiteral("100%"));
        for (QPushButton* button : {dlg.StartButton(), dlg.RetryButton(), dlg.CheckButton(), dlg.ExportButton()}) {
            QVERIFY(button->isEnabled() && button->toolTip().isEmpty());
        }
    }

    // Start on an empty table runs as ever (at once idle again) and says why nothing happened.
    void startOnAnEmptyTableSaysSo() {
        CvstableDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QTest::mouseClick(dlg.StartButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.IsWorkerRunning(), 20000);
        QTRY_VERIFY(dlg.StartButton()->isEnabled() && dlg.CancelButton()->isEnabled());
        QVERIFY(dlg.NoticeLabel()->isVisible() && !dlg.NoticeLabel()->text().isEmpty());
    }

    // The file chooser shows the window's own filter texts, and "*.AVI" finds a lower-case name.
    void fileChooserFilters() {
        QCOMPARE(CvstableDlg::FileChooserFilters(),
                 (QStringList{"所有文件(*.*)", "AVI文件(*.AVI)", "WMV文件(*.WMV)", "MP4文件(*.MP4)", "RMVB文件(*.RMVB)"}));
        const QString folder = m_dir.filePath("filters");
        QVERIFY(QDir().mkpath(folder));
        WriteFile(folder + "/lower.avi", 1);
        WriteFile(folder + "/other.mp4", 1);
        CvstableDlg dlg;
        QStringList listed;
        WhenChooserShown([&](QFileDialog* chooser) {
            const auto close = qScopeGuard([chooser] { chooser->reject(); });
            QCOMPARE(chooser->nameFilters(), CvstableDlg::FileChooserFilters());
            chooser->setDirectory(folder);
            chooser->selectNameFilter(CvstableDlg::FileChooserFilters()[1]);
            auto* view = chooser->findChild<QAbstractItemView*>("listView");
            QVERIFY(view);
            QTRY_VERIFY(view->model()->rowCount(view->rootIndex()) > 0);
            for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row) {
                listed << view->model()->index(row, 0, view->rootIndex()).data().toString();
            }
        });
        QTest::mouseClick(dlg.AddFilesButton(), Qt::LeftButton);
        QCOMPARE(listed, QStringList{"lower.avi"});
    }

    // The window may be made larger: the table takes the room, the buttons stay at the bottom,
    // and it never gets smaller than its layout. The header reaches the table's right edge.
    void windowResizesWithTheTable() {
        CvstableDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        const QSize layout = dlg.size();
        QCOMPARE(dlg.minimumSize(), layout);
        const QRect table = dlg.FileTable()->geometry(), start = dlg.StartButton()->geometry();
        const int sixth = dlg.FileTable()->columnWidth(0);
        dlg.resize(layout + QSize(200, 100));
        QTRY_COMPARE(dlg.size(), layout + QSize(200, 100));
        QCOMPARE(dlg.FileTable()->geometry(), table.adjusted(0, 0, 200, 100));
        QCOMPARE(dlg.StartButton()->geometry(), start.translated(0, 100));
        QCOMPARE(dlg.TemplateCombo()->geometry().topLeft(), dlg.TemplateCombo()->geometry().topLeft());
        QCOMPARE(dlg.FileTable()->columnWidth(0), sixth);  // set once, as ever
        dlg.resize(layout - QSize(100, 100));
        QTRY_COMPARE(dlg.size(), layout);
        QVERIFY(dynamic_cast<FilledHeader*>(dlg.FileTable()->horizontalHeader()));
        // The box is named by its label wherever a screen reader meets it.
        for (QWidget* part : {static_cast<QWidget*>(dlg.TemplateCombo()), static_cast<QWidget*>(dlg.TemplateCombo()->lineEdit())}) {
            QCOMPARE(QAccessible::queryAccessibleInterface(part)->text(QAccessible::Name), QStringLiteral("权限模版"));
        }
        QCOMPARE(QAccessible::queryAccessibleInterface(dlg.TemplateCombo())->text(QAccessible::Value),
                 dlg.TemplateCombo()->currentText());
    }

    // Rows big.mp4 (running) and a.mp4 (waiting, to write a_H.mp4); the user adds an existing
    // a_H.mp4. a.mp4's job must neither write over it nor be shown done under another name.
    void addingAWaitingRowsOutputDuringABatch() {
        CvstableDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        const QString folder = m_dir.filePath("add-during");
        QDir().mkpath(folder);
        const QString big = folder + "/big.mp4", a = folder + "/a.mp4", users = folder + "/a_H.mp4";
        WriteFile(big, 4 << 20);
        WriteFile(a, 3000);
        QFile usersFile(users);
        QVERIFY(usersFile.open(QIODevice::WriteOnly));
        usersFile.write("the user's own file");
        usersFile.close();
        dlg.AddFiles({big, a});
        QCOMPARE(Column(dlg, kOutput), (QStringList{folder + "/big_H.mp4", users}));
        bool added = false;
        connect(&dlg, &CvstableDlg::workerNotified, &dlg, [&](int code, int value) {
            if (code != JN_PROGRESS || value <= 0 || value >= 100 || added) return;
            added = true;
            ChooseFileWithButton(dlg, users);
            QCOMPARE(Column(dlg, kSource), (QStringList{big, a, users}));
            // The waiting row keeps the path its job will be given; the new row avoids it.
            QCOMPARE(Column(dlg, kOutput), (QStringList{folder + "/big_H.mp4", users, folder + "/a_H_H.mp4"}));
        });
        QTest::mouseClick(dlg.StartButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.IsWorkerRunning(), 20000);
        QVERIFY(added);
        QCOMPARE(ReadAll(users), QByteArray("the user's own file"));
        QCOMPARE(Column(dlg, kStatus), (QStringList{"完成", "失败", "等待开始"}));
        QVERIFY(CellToolTip(dlg.FileTable(), 1, kStatus).startsWith(QStringLiteral("未加密")));
        QCOMPARE(CellToolTip(dlg.FileTable(), 1, kOutput),
                 OutputIsListedSourceText() + "\n" + folder + "/a (2)_H.mp4");
        QCOMPARE(Column(dlg, kOutput),
                 (QStringList{folder + "/big_H.mp4", folder + "/a (2)_H.mp4", folder + "/a_H_H.mp4"}));
        CheckDoneRowsHaveTheirFiles(dlg);

        QTest::mouseClick(dlg.StartButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.IsWorkerRunning(), 20000);
        QCOMPARE(Column(dlg, kStatus), (QStringList{"完成", "完成", "完成"}));
        QCOMPARE(ReadAll(users), QByteArray("the user's own file"));
        CheckDoneRowsHaveTheirFiles(dlg);
    }

    void workerThreadThatCannotStart() {
        CvstableDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        const QString input = m_dir.filePath("nothread.mp4");
        WriteFile(input, 1000);
        dlg.AddFiles({input, "/v/other.avi"});
        dlg.SetWorkerStarter([](std::function<void()>) -> std::thread {
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        });
        QTest::mouseClick(dlg.StartButton(), Qt::LeftButton);
        QVERIFY(!dlg.IsWorkerRunning());
        QVERIFY(dlg.StartButton()->isEnabled());
        QVERIFY(dlg.CancelButton()->isEnabled());
        QTest::mouseClick(dlg.CancelButton(), Qt::LeftButton);  // idle: stays enabled
        QVERIFY(dlg.CancelButton()->isEnabled());
        QCOMPARE(Column(dlg, kStatus), (QStringList{"等待开始", "等待开始"}));
        DeleteWithButton(dlg, {"/v/other.avi"});  // no batch holds it: goes at once
        QCOMPARE(Column(dlg, kSource), QStringList{input});

        dlg.SetWorkerStarter({});
        QTest::mouseClick(dlg.StartButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.IsWorkerRunning(), 20000);
        QCOMPARE(Column(dlg, kStatus), QStringList{"完成"});
    }

    // The paths of deleted rows are free again; a long addition goes in slices, in order, with
    // the duplicate test and distinct names across the slices.
    void pathsOfDeletedRowsAndLongAdditions() {
        CvstableDlg dlg;
        dlg.show();
        dlg.SetOutputFolder("/out");
        dlg.AddFiles({"/v/a.mp4", "/w/a.mp4"});
        DeleteWithButton(dlg, {"/v/a.mp4"});
        dlg.AddFiles({"/x/a.mp4", "/v/a.mp4"});
        QCOMPARE(Column(dlg, kSource), (QStringList{"/w/a.mp4", "/x/a.mp4", "/v/a.mp4"}));
        QCOMPARE(Column(dlg, kOutput),
                 (QStringList{"/out/a (2)_H.mp4", "/out/a_H.mp4", "/out/a (3)_H.mp4"}));

        dlg.FileTable()->model()->removeRows(0, RowCount(dlg.FileTable()));
        QStringList many;
        for (int i = 0; i < 5000; ++i) many << QStringLiteral("/v%1/clip.mp4").arg(i % 3000);
        dlg.AddFiles(many);
        dlg.AddFiles({"/v0/clip.mp4", "/last/clip.mp4"});  // after the long one, in order
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.IsAddingFiles(), 20000);
        const QStringList sources = Column(dlg, kSource), outputs = Column(dlg, kOutput);
        QCOMPARE(sources.size(), 3001);
        QCOMPARE(sources.first(), QStringLiteral("/v0/clip.mp4"));
        QCOMPARE(sources.last(), QStringLiteral("/last/clip.mp4"));
        QCOMPARE(QSet<QString>(outputs.begin(), outputs.end()).size(), 3001);
        QCOMPARE(outputs.first(), QStringLiteral("/out/clip_H.mp4"));
        QCOMPARE(outputs.last(), QStringLiteral("/out/clip (3001)_H.mp4"));
    }

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(WorkbenchTest)
#include "workbench_test.moc"
