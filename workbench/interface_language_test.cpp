// The interface language and how the windows wear it. ctest runs this program under several
// locales and scale factors; VORN_EXPECT_LANGUAGE (zh or en) says which language that run's
// environment must give. Checked in every run: the choice itself, Qt's own texts (file chooser,
// exit question) in the same language as ours, no Chinese left in the English workbench, the
// Chinese texts exactly as they were, a name for every control, and layouts that stay whole
// (children inside their window, no overlaps, texts that fit) at the run's scale factor.
#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "engine/batch_worker.h"
#include "settings/provisioning.h"
#include "shell/about_dlg.h"
#include "shell/accessible_text.h"
#include "shell/interface_language.h"
#include "shell/settings_problem_text.h"
#include "templates/authority_plate.h"
#include "testing/development_setup.h"
#include "testing/table_cells.h"
#include "workbench/vstable_dlg.h"
#include "workbench/workbench_texts.h"

using namespace vorn;

namespace {

constexpr int kStatus = 4;

bool HasHan(const QString& text) {
    static const QRegularExpression han(QStringLiteral("\\p{Han}"));
    return text.contains(han);
}

// Runs `act` (which opens a modal window and returns once it has closed) and hands the modal
// window to `inspect` as soon as it is shown, then closes it with `close`. Fails the test when
// no such window is shown within 20 s; `act` then still returns, as the window is closed.
template <typename Window>
void WithModal(const std::function<void()>& act, const std::function<void(Window*)>& inspect,
               const std::function<void(Window*)>& close) {
    bool seen = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* window = qobject_cast<Window*>(QApplication::activeModalWidget());
        if (!window || !window->isVisible()) return;
        poll.stop();
        seen = true;
        inspect(window);
        close(window);
    });
    poll.start();
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [&] {
        poll.stop();
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
    giveUp.start(20000);
    act();
    QVERIFY2(seen, "the window was not shown");
}

void WriteFile(const QString& path, qint64 size) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(size, 'v'));
}

// Every text a user can see or hear on `window` and its children, with where it was found.
std::map<QString, QString> TextsOf(QWidget& window) {
    std::map<QString, QString> texts;
    auto add = [&](const QString& where, const QString& text) {
        if (!text.isEmpty()) texts[where] = text;
    };
    add(QStringLiteral("title"), window.windowTitle());
    int n = 0;
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        const QString at = QStringLiteral("%1 #%2").arg(widget->metaObject()->className()).arg(n++);
        add(at + " name", widget->accessibleName());
        add(at + " description", widget->accessibleDescription());
        add(at + " tooltip", widget->toolTip());
        if (auto* label = qobject_cast<QLabel*>(widget)) add(at + " text", label->text());
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) add(at + " text", button->text());
        if (auto* menu = qobject_cast<QMenu*>(widget)) {
            for (QAction* action : menu->actions()) add(at + " action " + action->text(), action->text());
        }
        if (auto* table = qobject_cast<QTableView*>(widget)) {
            for (int column = 0; column < table->model()->columnCount(); ++column) {
                add(at + QStringLiteral(" header %1").arg(column),
                    HeaderText(table, column));
                for (int row = 0; row < RowCount(table); ++row) {
                    const QString cell = at + QStringLiteral(" cell %1,%2").arg(row).arg(column);
                    add(cell, CellText(table, row, column));
                    add(cell + " tooltip", CellToolTip(table, row, column));
                }
            }
        }
    }
    return texts;
}

// The direct children of `window` that a user meets: shown, with the controls' own parts
// (viewports, scroll bars, a combo's edit field) left out.
QList<QWidget*> ControlsOf(QWidget& window) {
    QList<QWidget*> controls;
    for (QWidget* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isVisible()) controls << child;
    }
    return controls;
}

// The words a control shows, as a user sees and says them: a button's or label's text, or for a
// box or an edit field the text of the label that names it (its colon left out); the box's
// choice is its value.
QString ShownText(QWidget& window, QWidget* control) {
    if (auto* button = qobject_cast<QAbstractButton*>(control)) return WithoutMnemonic(button->text());
    if (auto* label = qobject_cast<QLabel*>(control)) return label->text();
    for (QLabel* label : window.findChildren<QLabel*>()) {
        if (label->buddy() == control) {
            QString text = WithoutMnemonic(label->text());
            if (text.endsWith(QLatin1Char(':')) || text.endsWith(QChar(0xFF1A))) text.chop(1);
            return text;
        }
    }
    return {};
}

// Children inside the window, no two overlapping, every text wide and tall enough for its font.
void CheckLayoutWhole(QWidget& window) {
    const QList<QWidget*> controls = ControlsOf(window);
    QVERIFY(!controls.isEmpty());
    const QRect inside = window.rect();
    for (QWidget* control : controls) {
        const QString name = control->accessibleName().isEmpty() ? control->metaObject()->className()
                                                                  : control->accessibleName();
        QVERIFY2(inside.contains(control->geometry()),
                 qPrintable(name + " leaves the window"));
        for (QWidget* other : controls) {
            if (other == control) continue;
            QVERIFY2(!control->geometry().intersects(other->geometry()),
                     qPrintable(name + " overlaps " + other->metaObject()->className() + " " +
                                other->accessibleName()));
        }
        const QFontMetrics metrics = control->fontMetrics();
        if (auto* label = qobject_cast<QLabel*>(control); label && !label->text().isEmpty()) {
            QVERIFY2(metrics.horizontalAdvance(label->text()) <= label->contentsRect().width(),
                     qPrintable(QStringLiteral("\"%1\" is cut off: %2 of %3 pixels")
                                    .arg(label->text())
                                    .arg(metrics.horizontalAdvance(label->text()))
                                    .arg(label->contentsRect().width())));
            QVERIFY2(metrics.height() <= label->height(), qPrintable(label->text() + " is cut off"));
        }
        if (auto* button = qobject_cast<QPushButton*>(control)) {
            const int margin = 2 * button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
            const QString shown = QString(button->text()).remove(QLatin1Char('&'));
            QVERIFY2(metrics.horizontalAdvance(shown) + margin <= button->width(),
                     qPrintable(shown + " does not fit its button"));
            QVERIFY2(metrics.height() <= button->height(), qPrintable(shown + " is cut off"));
        }
        if (auto* table = qobject_cast<QTableView*>(control)) {
            QHeaderView* header = table->horizontalHeader();
            for (int column = 0; column < table->model()->columnCount(); ++column) {
                const QString title = HeaderText(table, column);
                QVERIFY2(header->fontMetrics().horizontalAdvance(title) < header->sectionSize(column),
                         qPrintable(title + " does not fit its column"));
            }
        }
    }
}

}  // namespace

class InterfaceLanguageTest : public QObject {
    Q_OBJECT
public:
    explicit InterfaceLanguageTest(InterfaceLanguage expected) : m_expected(expected) {}

private slots:
    void initTestCase() {
        vorn::testing::UseTemporarySettings();
        const QString problem = vorn::testing::InstallDevelopmentKeys();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QVERIFY(m_dir.isValid());
        g_plateList = ParsePlateTable(vorn::testing::SamplePlateTable().toStdString());
    }

    void choiceFromTheEnvironment_data() {
        QTest::addColumn<QStringList>("variables");  // NAME=value, the others unset
        QTest::addColumn<bool>("english");
        QTest::newRow("nothing set") << QStringList{} << false;
        QTest::newRow("C") << QStringList{"LANG=C"} << false;
        QTest::newRow("POSIX") << QStringList{"LC_ALL=POSIX"} << false;
        QTest::newRow("C.UTF-8") << QStringList{"LANG=C.UTF-8"} << false;
        QTest::newRow("zh_CN") << QStringList{"LANG=zh_CN.UTF-8"} << false;
        QTest::newRow("de_DE") << QStringList{"LANG=de_DE.UTF-8"} << false;
        QTest::newRow("en_US") << QStringList{"LANG=en_US.UTF-8"} << true;
        QTest::newRow("en") << QStringList{"LANG=en"} << true;
        QTest::newRow("en@euro-style modifier") << QStringList{"LANG=en_IE@euro"} << true;
        QTest::newRow("a word that starts with en") << QStringList{"LANG=eng"} << false;
        QTest::newRow("LC_ALL before LANG") << QStringList{"LC_ALL=zh_CN.UTF-8", "LANG=en_US.UTF-8"}
                                            << false;
        QTest::newRow("LC_MESSAGES before LANG")
            << QStringList{"LC_MESSAGES=en_GB.UTF-8", "LANG=zh_CN.UTF-8"} << true;
        QTest::newRow("LANGUAGE first entry")
            << QStringList{"LANGUAGE=en_GB:zh_CN", "LANG=zh_CN.UTF-8"} << true;
        QTest::newRow("LANGUAGE first entry Chinese")
            << QStringList{"LANGUAGE=zh_CN:en", "LC_ALL=en_US.UTF-8"} << false;
        QTest::newRow("empty LANGUAGE is unset") << QStringList{"LANGUAGE=", "LANG=en_US.UTF-8"}
                                                 << true;
    }

    void choiceFromTheEnvironment() {
        QFETCH(QStringList, variables);
        QFETCH(bool, english);
        std::map<std::string, std::string> set;
        for (const QString& variable : variables) {
            const qsizetype eq = variable.indexOf('=');
            set[variable.left(eq).toStdString()] = variable.mid(eq + 1).toStdString();
        }
        const InterfaceLanguage language = LanguageFromEnvironment([&](const char* name) {
            const auto it = set.find(name);
            return it == set.end() ? std::string() : it->second;
        });
        QCOMPARE(language == InterfaceLanguage::English, english);
    }

    // --lang wins over the environment and is taken out of the arguments; another value is
    // refused.
    void languageOption_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("language");  // -1 refused, else the InterfaceLanguage
        QTest::addColumn<QStringList>("left");
        const int zh = static_cast<int>(InterfaceLanguage::Chinese);
        const int en = static_cast<int>(InterfaceLanguage::English);
        QTest::newRow("--lang en") << QStringList{"vorn", "--lang", "en", "-x"} << en
                                   << QStringList{"vorn", "-x"};
        QTest::newRow("--lang=zh") << QStringList{"vorn", "--lang=zh"} << zh << QStringList{"vorn"};
        QTest::newRow("last one counts") << QStringList{"vorn", "--lang=zh", "--lang", "en"} << en
                                         << QStringList{"vorn"};
        QTest::newRow("other value") << QStringList{"vorn", "--lang", "fr"} << -1 << QStringList{"vorn"};
        QTest::newRow("locale name") << QStringList{"vorn", "--lang=en_US"} << -1 << QStringList{"vorn"};
        QTest::newRow("no value") << QStringList{"vorn", "--lang"} << -1 << QStringList{"vorn"};
    }

    void languageOption() {
        QFETCH(QStringList, arguments);
        QFETCH(int, language);
        QFETCH(QStringList, left);
        std::vector<QByteArray> storage;
        for (const QString& argument : arguments) storage.push_back(argument.toUtf8());
        std::vector<char*> argv;
        for (QByteArray& argument : storage) argv.push_back(argument.data());
        argv.push_back(nullptr);
        int argc = static_cast<int>(storage.size());
        const std::optional<InterfaceLanguage> chosen = ChooseInterfaceLanguage(argc, argv.data());
        QCOMPARE(chosen ? static_cast<int>(*chosen) : -1, language);
        QStringList rest;
        for (int i = 0; i < argc; ++i) rest << QString::fromUtf8(argv[i]);
        QCOMPARE(rest, left);
        QCOMPARE(argv[argc], nullptr);
    }

    void thisRunsEnvironment() { QCOMPARE(LanguageFromEnvironment(), m_expected); }

    // Qt's own texts follow the interface: the chooser that "浏览..." opens and the buttons of
    // the exit question.
    void frameworkTextsFollow() {
        CvstableDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QStringList chooserTexts;
        QStringList filters;
        WithModal<QFileDialog>(
            [&] { QTest::mouseClick(dlg.AddFilesButton(), Qt::LeftButton); },
            [&](QFileDialog* chooser) {
                filters = chooser->nameFilters();
                for (QAbstractButton* button : chooser->findChildren<QDialogButtonBox*>().value(0)->buttons()) {
                    chooserTexts << button->text();
                }
                for (QLabel* label : chooser->findChildren<QLabel*>()) {
                    if (label->isVisible() && !label->text().isEmpty()) chooserTexts << label->text();
                }
            },
            [](QFileDialog* chooser) { chooser->reject(); });
        QStringList questionTexts;
        WithModal<QMessageBox>(
            [&] { dlg.close(); },
            [&](QMessageBox* box) {
                questionTexts << box->windowTitle() << box->text();
                for (QAbstractButton* button : box->buttons()) questionTexts << button->text();
            },
            [](QMessageBox* box) { box->button(QMessageBox::No)->click(); });
        QVERIFY(dlg.isVisible());  // No: the workbench stays

        QVERIFY2(chooserTexts.size() >= 4, qPrintable(chooserTexts.join('|')));  // Open, Cancel, labels
        QCOMPARE(questionTexts.size(), 4);
        const QStringList all = chooserTexts + questionTexts + filters;
        for (const QString& text : all) {
            QVERIFY2(HasHan(text) == (m_expected == InterfaceLanguage::Chinese),
                     qPrintable(QStringLiteral("\"%1\" among: %2").arg(text, all.join('|'))));
        }
        if (m_expected == InterfaceLanguage::Chinese) {
            QCOMPARE(questionTexts.mid(0, 2), (QStringList{"提示", "你真是要退出吗?"}));
        } else {
            QCOMPARE(questionTexts.mid(2), (QStringList{"&Yes", "&No"}));
        }
    }

    // A workbench that has been through a batch (a row done, one failed with its reason, one
    // waiting, the row menu opened): every text it shows or gives a screen reader.
    void workbenchTexts() {
        CvstableDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        const QString done = m_dir.filePath("done.mp4"), failed = m_dir.filePath("failed.mp4"),
                      waiting = m_dir.filePath("waiting.mp4");
        WriteFile(done, 1000);
        WriteFile(failed, 1000);
        WriteFile(waiting, 1000);
        dlg.AddFiles({done});
        dlg.SetOutputFolder(m_dir.filePath("missing-folder"));
        dlg.AddFiles({failed});
        QSignalSpy ended(&dlg, &CvstableDlg::workerEnded);
        dlg.OnBnClickedStart();
        QVERIFY(ended.wait(20000));
        dlg.AddFiles({waiting});
        QTableView* table = dlg.FileTable();
        const QStringList statuses = {CellText(table, 0, kStatus), CellText(table, 1, kStatus),
                                      CellText(table, 2, kStatus)};
        const std::map<QString, QString> texts = TextsOf(dlg);
        // Whatever the words on screen, the batch knows a done row: Start again leaves it alone.
        QList<int> started;
        connect(&dlg, &CvstableDlg::workerNotified, &dlg, [&](int code, int value) {
            if (code == JN_JOB_STARTED) started << value;
        });
        dlg.OnBnClickedStart();
        QVERIFY(ended.wait(20000));
        QCOMPARE(started, (QList<int>{1, 2}));
        QCOMPARE(CellText(table, 0, kStatus), statuses[0]);

        QStringList expected;
        QString status = QStringLiteral("状态");
        if (m_expected == InterfaceLanguage::Chinese) {
            // The Chinese interface is the one the texts were written for, word for word.
            QCOMPARE(statuses, (QStringList{"完成", "失败", "等待开始"}));
            QCOMPARE(dlg.StartButton()->text(), QStringLiteral("开始"));
            QCOMPARE(dlg.AddFilesButton()->text(), QStringLiteral("浏览..."));
            QCOMPARE(dlg.windowTitle(), QStringLiteral("青禾音视频加密客户端"));
            QCOMPARE(HeaderText(table, 3), QStringLiteral("加密后文件名"));
            QCOMPARE(dlg.OpenFolderAction()->text(), QStringLiteral("打开所在文件夹"));
            for (const std::string& word : {kStatusWaiting, kStatusRunning, kStatusDone, kStatusFailed}) {
                QCOMPARE(StatusText(word), QString::fromStdString(word));
            }
            return;
        }
        QCOMPARE(statuses, (QStringList{"Done", "Failed", "Waiting"}));
        QCOMPARE(CellToolTip(table, 1, 0), FailReasonText(FailReason::OutputFolderMissing));
        for (const auto& [where, text] : texts) {
            QVERIFY2(!HasHan(text), qPrintable(where + ": " + text));
        }
        // Texts that this batch did not show.
        QStringList others = {StatusText(kStatusRunning), OutputIsListedSourceText(), SetAsideText(),
                              BatchNoticeText(1, 0), BatchNoticeText(0, 2), BatchNoticeText(3, 1)};
        for (int reason = 0; reason <= static_cast<int>(FailReason::Stopped); ++reason) {
            others << FailReasonText(static_cast<FailReason>(reason));
        }
        for (const QString& text : others) {
            QVERIFY2(!text.isEmpty() && !HasHan(text), qPrintable(text));
        }
        QCOMPARE(BatchNoticeText(1, 0), QStringLiteral("1 file encrypted."));
        QCOMPARE(BatchNoticeText(3, 1), QStringLiteral("3 files encrypted, 1 failed."));
        QCOMPARE(dlg.StartButton()->text(), QStringLiteral("&Start"));
    }

    void aboutBoxTexts() {
        CAboutDlg about;
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        for (const auto& [where, text] : TextsOf(about)) {
            QVERIFY2(HasHan(text) == (m_expected == InterfaceLanguage::Chinese &&
                                      !text.startsWith("http") && text != "2022"),
                     qPrintable(where + ": " + text));
        }
    }

    // Every control a user meets has a name a screen reader can say, starting with the words it
    // shows (so speech control finds it by them) and free of the Alt key's "&"; the controls that
    // take the focus have names of their own (not two "浏览..."), and the row menu has one too.
    void everyControlHasAName() {
        CvstableDlg dlg;
        CAboutDlg about;
        for (QWidget* window : {static_cast<QWidget*>(&dlg), static_cast<QWidget*>(&about)}) {
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window));
            QStringList focusNames;
            for (QWidget* control : ControlsOf(*window)) {
                QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
                QVERIFY(accessible);
                const QString name = accessible->text(QAccessible::Name);
                QVERIFY2(!name.isEmpty(), qPrintable(QStringLiteral("a %1 without a name in %2")
                                                         .arg(control->metaObject()->className(),
                                                              window->windowTitle())));
                QVERIFY2(!name.contains(QLatin1Char('&')), qPrintable(name));
                const QString shown = ShownText(*window, control);
                QVERIFY2(name.startsWith(shown), qPrintable(QStringLiteral("\"%1\" shows \"%2\"").arg(name, shown)));
                if (control->focusPolicy() & Qt::TabFocus) {
                    QVERIFY2(!focusNames.contains(name), qPrintable(name + " twice"));
                    focusNames << name;
                }
            }
        }
        QVERIFY(!dlg.RowMenu()->accessibleName().isEmpty());
        QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(dlg.RowMenu());
        for (int i = 0; i < menu->childCount(); ++i) {
            const QString item = menu->child(i)->text(QAccessible::Name);
            QVERIFY2(!item.isEmpty() && !item.contains(QLatin1Char('&')), qPrintable(item));
        }
        // The buttons' Alt keys are what a screen reader announces with them.
        for (QPushButton* button : {dlg.StartButton(), dlg.CancelButton(), dlg.DeleteButton(),
                                    dlg.AddFilesButton(), dlg.OutputFolderButton()}) {
            QVERIFY2(!button->shortcut().isEmpty(), qPrintable(button->accessibleName()));
        }
    }

    // Whatever the locale and language, the template box lists names in Chinese collation.
    void templateBoxInChineseCollation() {
        g_plateList = ParsePlateTable("<tr><td>1</td><td>张</td><td></td><td>0</td><td></td><td>0</td></tr>"
                                      "<tr><td>2</td><td>李</td><td></td><td>0</td><td></td><td>0</td></tr>"
                                      "<tr><td>3</td><td>阿</td><td></td><td>0</td><td></td><td>0</td></tr>");
        const auto restore = qScopeGuard([] {
            g_plateList = ParsePlateTable(vorn::testing::SamplePlateTable().toStdString());
        });
        CvstableDlg dlg;
        QStringList items;
        for (int i = 0; i < dlg.TemplateCombo()->count(); ++i) items << dlg.TemplateCombo()->itemText(i);
        QCOMPARE(items, (QStringList{"阿", "李", "张"}));
        QCOMPARE(dlg.TemplateCombo()->currentText(), QStringLiteral("阿"));
    }

    // The start-up message about vorn.ini gives its detail in the interface language.
    void settingsProblemInTheInterfaceLanguage() {
        for (int kind = ProvisioningProblem::NoFile; kind <= ProvisioningProblem::NotYesNo; ++kind) {
            ProvisioningProblem problem;
            problem.kind = static_cast<ProvisioningProblem::Kind>(kind);
            problem.path = "/etc/vorn/vorn.ini";
            problem.otherPath = "/opt/vorn/vorn.ini";
            problem.line = 7;
            problem.setting = "[keys] TemplateMaskTable";
            problem.systemError = EACCES;
            const QString text = SettingsProblemText(problem);
            QVERIFY2(text.contains(QStringLiteral("/etc/vorn/vorn.ini")), qPrintable(text));
            QVERIFY2(HasHan(text) == (m_expected == InterfaceLanguage::Chinese), qPrintable(text));
        }
        const QString missing = m_dir.filePath("broken.ini");
        QFile file(missing);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[service]\n");
        file.close();
        const ProvisioningLoad load = LoadProvisioning(missing.toStdString());
        QVERIFY(!load.provisioning);
        QCOMPARE(SettingsProblemText(load.problem),
                 m_expected == InterfaceLanguage::Chinese
                     ? QStringLiteral("%1 缺少 [service] ServiceBaseAddress。").arg(missing)
                     : QStringLiteral("%1 lacks [service] ServiceBaseAddress.").arg(missing));
    }

    // The dialog-unit layout stays whole at this run's scale factor, in this run's language.
    void layoutWhole() {
        const double scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR")
                                 ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble()
                                 : 1.0;
        CvstableDlg dlg;
        dlg.AddFiles({m_dir.filePath("a.mp4")});
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QCOMPARE(dlg.devicePixelRatioF(), scale);
        CheckLayoutWhole(dlg);
        CAboutDlg about;
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        CheckLayoutWhole(about);
    }

private:
    InterfaceLanguage m_expected;
    QTemporaryDir m_dir;
};

int main(int argc, char** argv) {
    const QByteArray expected = qgetenv("VORN_EXPECT_LANGUAGE");
    if (expected != "zh" && expected != "en") {
        std::fprintf(stderr, "VORN_EXPECT_LANGUAGE must be zh or en\n");
        return 2;
    }
    QApplication app(argc, argv);
    InstallInterfaceLanguage(app, LanguageFromEnvironment());
    InterfaceLanguageTest test(expected == "en" ? InterfaceLanguage::English : InterfaceLanguage::Chinese);
    return QTest::qExec(&test, argc, argv);
}

#include "interface_language_test.moc"
