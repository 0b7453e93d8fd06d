// The portal window against pages served on 127.0.0.1: address classification, the road from
// the start page through the list step to the workbench and back, and the page elements that
// close the window.
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QtTest>

#include <memory>

#include "engine/job_signals.h"
#include "engine/template_keys.h"
#include "portal/portal_address.h"
#include "portal/tessel_dlg.h"
#include "portal/web_environment.h"
#include "shell/about_dlg.h"
#include "templates/authority_plate.h"
#include "testing/browser_test_main.h"
#include "testing/development_setup.h"
#include "testing/page_script.h"
#include "testing/page_server.h"
#include "testing/portal_test_support.h"
#include "workbench/vstable_dlg.h"

using namespace vorn;
using namespace vorn::testing;

Q_DECLARE_METATYPE(vorn::PageKind)

namespace {

const QString kToken = QStringLiteral("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");

QByteArray Page(const QByteArray& body) {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>t</title></head><body>" +
           body + "</body></html>";
}

using vorn::testing::RunScript;

// Closes the workbench through its exit question, answered Yes.
bool CloseWorkbench(CvstableDlg* workbench) {
    ExitQuestionAnswerer answer;
    workbench->close();
    return answer.Answered();
}

QStringList TemplateNames(CvstableDlg* workbench) {
    QStringList names;
    for (int i = 0; i < workbench->TemplateCombo()->count(); ++i) names << workbench->TemplateCombo()->itemText(i);
    return names;
}

}  // namespace

class PortalTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        qRegisterMetaType<CvstableDlg*>();
        const QString problem = vorn::testing::InstallDevelopmentKeys();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        m_plateTable = vorn::testing::SamplePlateTable();
        QVERIFY(!m_plateTable.isEmpty());
    }

    void init() { vorn::testing::ResetProcessState(); }

    void classification_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("page");
        QTest::addColumn<PageKind>("kind");
        const QString svc = QStringLiteral("http://127.0.0.1:3740");
        QTest::newRow("start page") << svc << "qrc:/vorn/portal/start.html" << PageKind::Foreign;
        QTest::newRow("sign-in") << svc << svc + kSignInPath << PageKind::Ordinary;
        QTest::newRow("home") << svc << svc + "/Home/Index" << PageKind::Ordinary;
        QTest::newRow("bare origin") << svc << svc << PageKind::Ordinary;
        QTest::newRow("list step") << svc << svc + "/EntryManagerMainSV/GetAuthorityPlateListStrVm"
                                   << PageKind::ListStep;
        QTest::newRow("list page") << svc << svc + kListRequestPath + kToken << PageKind::ListPage;
        QTest::newRow("step marker in the query")
            << svc << svc + "/Home/Index?next=GetAuthorityPlateListStrVm" << PageKind::ListStep;
        QTest::newRow("step marker in the fragment")
            << svc << svc + "/Home/Index#GetAuthorityPlateListStrVm" << PageKind::ListStep;
        QTest::newRow("list-page marker only in the query")
            << svc << svc + "/Home/Index?next=GetAuthorityPlateListStr" << PageKind::ListPage;
        QTest::newRow("list-page marker only in the fragment")
            << svc << svc + "/Home/Index#GetAuthorityPlateListStr" << PageKind::ListPage;
        QTest::newRow("list-page marker in another case")
            << svc << svc + "/Home/Index?next=getauthorityplateliststr" << PageKind::Ordinary;
        QTest::newRow("foreign origin carrying the step marker")
            << svc << "http://evil.test/?GetAuthorityPlateListStrVm&" + svc << PageKind::Foreign;
        QTest::newRow("foreign origin carrying the service address in its query")
            << svc << "http://evil.test/GetAuthorityPlateListStr?u=" + svc + kListRequestPath
            << PageKind::Foreign;
        QTest::newRow("service address in the fragment")
            << svc << "http://evil.test/#" + svc + "/Home/Index" << PageKind::Foreign;
        QTest::newRow("other port") << svc << "http://127.0.0.1:37400/Home/Index" << PageKind::Foreign;
        QTest::newRow("host as prefix") << svc << "http://127.0.0.1.evil.test:3740/Home/Index"
                                        << PageKind::Foreign;
        QTest::newRow("user info") << svc << "http://127.0.0.1:3740@evil.test/Home/Index"
                                   << PageKind::Foreign;
        QTest::newRow("other scheme") << svc << "https://127.0.0.1:3740/Home/Index" << PageKind::Foreign;
        QTest::newRow("blank") << svc << "about:blank" << PageKind::Foreign;
        QTest::newRow("error page") << svc << "chrome-error://chromewebdata/" << PageKind::Foreign;
        const QString based = QStringLiteral("https://svc.example/vorn");
        QTest::newRow("under base path") << based << "https://svc.example/vorn/Home/Index"
                                         << PageKind::Ordinary;
        QTest::newRow("default port written out") << based << "https://svc.example:443/vorn/x"
                                                  << PageKind::Ordinary;
        QTest::newRow("host in capitals") << based << "https://SVC.example/vorn/x" << PageKind::Ordinary;
        QTest::newRow("beside base path") << based << "https://svc.example/vornx/Home/Index"
                                          << PageKind::Foreign;
        QTest::newRow("outside base path") << based << "https://svc.example/Home/Index"
                                           << PageKind::Foreign;
    }

    void classification() {
        QFETCH(QString, base);
        QFETCH(QString, page);
        QFETCH(PageKind, kind);
        QCOMPARE(ClassifyAddress(QUrl(page), QUrl(base)), kind);
    }

    // Unencrypted pages to another machine are said to be so from the start, above the pages;
    // loopback and HTTPS stay quiet.
    void unencryptedBar_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<bool>("bar");
        QTest::newRow("http, another machine by name") << "http://service.invalid:3740" << true;
        QTest::newRow("http, another machine by address") << "http://192.0.2.1" << true;
        QTest::newRow("http, localhost") << "http://localhost:3740" << false;
        QTest::newRow("http, loopback 127.0.0.2") << "http://127.0.0.2:3740" << false;
        QTest::newRow("http, IPv6 loopback") << "http://[::1]:3740" << false;
        QTest::newRow("https, another machine") << "https://service.invalid" << false;
    }

    void unencryptedBar() {
        QFETCH(QString, base);
        QFETCH(bool, bar);
        PortalUnderTest t(base, kToken);
        t.portal.show();
        QLabel* shown = nullptr;
        for (QLabel* label : t.portal.findChildren<QLabel*>()) {
            if (label->isVisible() && label->text().contains(QStringLiteral("未加密"))) shown = label;
        }
        QCOMPARE(shown != nullptr, bar);
        if (!shown) return;
        QVERIFY(shown->text().contains(QUrl(base).host()));
        QVERIFY(shown->accessibleName().startsWith(shown->text()));
        QVERIFY(shown->geometry().bottom() <= t.portal.View()->mapTo(&t.portal, QPoint(0, 0)).y());
        // A strip: the pages keep the window's height.
        QVERIFY2(t.portal.View()->height() >= t.portal.height() * 3 / 4,
                 qPrintable(QStringLiteral("bar %1 px, pages %2 px").arg(shown->height()).arg(t.portal.View()->height())));
    }

    void startPageThenSignInAndForeignPages() {
        PageServer service([](const PageRequest&) { return PageResponse{200, "text/html", Page("<p>svc</p>"), {}}; });
        PageServer foreign([&](const PageRequest&) {
            return PageResponse{200, "text/html",
                                Page("<a id='x' href='" + service.BaseAddress().toUtf8() + "/Home/Index'>svc</a>"), {}};
        });
        PortalUnderTest t(service.BaseAddress(), kToken);
        CTesselDlg& portal = t.portal;
        QCOMPARE(portal.windowTitle(), QStringLiteral("青禾音视频加密客户端"));
        QVERIFY(t.profile.isOffTheRecord());
        QVERIFY(t.OpenAtSignIn());
        QCOMPARE(t.documents.All(), (QList<QUrl>{QUrl("qrc:/vorn/portal/start.html"), portal.SignInAddress()}));
        QCOMPARE(g_returnUrl, portal.SignInAddress().toString());
        QCOMPARE(RunScript(portal.View()->page(), "document.body.style.overflow").toString(),
                 QStringLiteral("auto"));

        // A page of another origin is sent to the sign-in page and never remembered.
        const QUrl foreignPage(foreign.BaseAddress() + "/?u=" + service.BaseAddress());
        portal.View()->setUrl(foreignPage);
        QVERIFY(t.documents.WaitFor(foreignPage));
        QVERIFY(t.documents.WaitFor(portal.SignInAddress()));
        QCOMPARE(g_returnUrl, portal.SignInAddress().toString());
    }

    void handOverAndReturn() {
        QByteArray divText = m_plateTable;
        PageServer service([&](const PageRequest& request) {
            const QByteArray target = request.target;
            if (target.startsWith("/EntryManagerMainSV/GetAuthorityPlateListStr?cmd=")) {
                if (target.mid(target.indexOf('=') + 1) != kToken.toUtf8()) return PageResponse{403, "text/html", Page("no"), {}};
                return PageResponse{200, "text/html", Page("<div id='DivText'>" + divText + "</div>"), {}};
            }
            if (target.startsWith("/EntryManagerMainSV/GetAuthorityPlateListStrNoDiv")) {
                return PageResponse{200, "text/html", Page("<div id='Other'></div>"), {}};
            }
            return PageResponse{200, "text/html", Page("<p>" + target + "</p>"), {}};
        });
        PortalUnderTest t(service.BaseAddress(), kToken);
        CTesselDlg& portal = t.portal;
        QSignalSpy opened(&portal, &CTesselDlg::workbenchOpened);
        QSignalSpy finished(&portal, &CTesselDlg::handOverFinished);
        QVERIFY(t.OpenAtSignIn());

        const QUrl home(service.BaseAddress() + "/Home/Index");
        portal.View()->setUrl(home);
        QVERIFY(t.documents.WaitFor(home));
        QCOMPARE(g_returnUrl, home.toString());

        const QUrl listStep(service.BaseAddress() + "/EntryManagerMainSV/GetAuthorityPlateListStrVm");
        for (int round = 1; round <= 2; ++round) {
            if (round == 2) divText = "<table><tr><th>x</th></tr></table>";
            portal.View()->setUrl(listStep);
            QTRY_COMPARE_WITH_TIMEOUT(opened.size(), round, kLoadMs);
            CvstableDlg* workbench = portal.Workbench();
            QVERIFY(workbench && workbench->isVisible() && workbench->isModal());
            QVERIFY(service.Targets().contains(QByteArray(kListRequestPath) + kToken.toUtf8()));
            QCOMPARE(g_returnUrl, home.toString());
            if (round == 1) {
                QCOMPARE(workbench->TemplateCombo()->count(), 3);
                QCOMPARE(workbench->TemplateCombo()->itemText(0), QStringLiteral("premium"));
                QCOMPARE(workbench->TemplateCombo()->currentText(), QStringLiteral("standard"));
                QCOMPARE(SelectedPlateId, 1001);
            } else {
                QCOMPARE(workbench->TemplateCombo()->count(), 0);
            }
            const QPointer<CvstableDlg> guard(workbench);
            QTemporaryDir media;
            if (round == 1) {
                // Closed during a batch: the workbench goes once its worker has ended.
                QFile big(media.filePath("big.mp4"));
                QVERIFY(big.open(QIODevice::WriteOnly) && big.resize(8 << 20));
                big.close();
                workbench->AddFiles({big.fileName()});
                bool closing = false;
                bool answered = false;
                connect(workbench, &CvstableDlg::workerNotified, workbench, [&](int code, int value) {
                    if (code == JN_PROGRESS && value > 0 && value < 100 && !closing) {
                        closing = true;
                        answered = CloseWorkbench(workbench);
                    }
                });
                workbench->StartButton()->click();
                QTRY_VERIFY_WITH_TIMEOUT(closing, kLoadMs);
                QVERIFY2(answered, "the workbench closed without its exit question");
            } else {
                QVERIFY2(CloseWorkbench(workbench), "the workbench closed without its exit question");
            }
            QTRY_COMPARE_WITH_TIMEOUT(finished.size(), round, kLoadMs);
            QVERIFY(t.documents.WaitFor(home));
            QCOMPARE(portal.View()->url(), home);
            QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), kLoadMs);
            QVERIFY(portal.isVisible());
            QVERIFY(!QFile::exists(media.filePath("big_H.mp4")));
        }

        // A list page without "DivText" opens nothing.
        const QUrl noDiv(service.BaseAddress() + "/EntryManagerMainSV/GetAuthorityPlateListStrNoDiv");
        portal.View()->setUrl(noDiv);
        QVERIFY(t.documents.WaitFor(noDiv));
        QVERIFY(SettlePortal(portal));
        QCOMPARE(opened.size(), 2);
        QCOMPARE(portal.View()->url(), noDiv);

        // With no ordinary page remembered, the way back is the sign-in page.
        g_returnUrl.clear();
        divText = m_plateTable;
        portal.View()->setUrl(QUrl(service.BaseAddress() + kListRequestPath + kToken));
        QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 3, kLoadMs);
        QVERIFY(CloseWorkbench(portal.Workbench()));
        QVERIFY(t.documents.WaitFor(portal.SignInAddress()));
    }

    // Navigations that overlap the portal's own: the window acts on the documents that
    // completed, so it ends at the right return page and hands over the right list.
    void overlappingNavigations() {
        QByteArray divText = m_plateTable;
        int listDelayMs = 0;
        int returnDelayMs = 0;
        PageServer service([&](const PageRequest& request) {
            const QByteArray target = request.target;
            PageResponse response{200, "text/html", Page("<p>" + target + "</p>"), {}};
            if (target.startsWith(kListRequestPath)) {
                response.body = Page("<div id='DivText'>" + divText + "</div>");
                response.delayMs = listDelayMs;
            } else if (target == "/Home/Other") {
                response.delayMs = returnDelayMs;
            } else if (target == "/Home/Nothing") {
                response = PageResponse{204, "text/html", QByteArray(), {}};  // no document: the load stops
            }
            return response;
        });
        PortalUnderTest t(service.BaseAddress(), kToken);
        CTesselDlg& portal = t.portal;
        QWebEngineView* view = portal.View();
        QSignalSpy opened(&portal, &CTesselDlg::workbenchOpened);
        int stoppedLoads = 0;
        connect(view->page(), &QWebEnginePage::loadingChanged, &portal, [&](const QWebEngineLoadingInfo& load) {
            if (load.status() == QWebEngineLoadingInfo::LoadStoppedStatus) ++stoppedLoads;
        });
        QVERIFY(t.OpenAtSignIn());
        const QString base = service.BaseAddress();
        const QUrl home(base + "/Home/Index");
        const QUrl other(base + "/Home/Other");
        const QUrl nothing(base + "/Home/Nothing");
        const QUrl listStep(base + "/EntryManagerMainSV/GetAuthorityPlateListStrVm");
        const QByteArray listRequest = QByteArray(kListRequestPath) + kToken.toUtf8();
        view->setUrl(home);
        QVERIFY(t.documents.WaitFor(home));

        // A page navigation replaces the portal's list request while it is in flight: no
        // workbench, and the page navigated to is the one to return to.
        listDelayMs = 3000;
        view->setUrl(listStep);
        QVERIFY(t.documents.WaitFor(listStep));
        QTRY_VERIFY_WITH_TIMEOUT(service.Targets().contains(listRequest), kLoadMs);
        view->setUrl(other);
        QVERIFY(t.documents.WaitFor(other));
        QCOMPARE(g_returnUrl, other.toString());
        QVERIFY(SettlePortal(portal));
        QCOMPARE(opened.size(), 0);

        // The first list arrives; the workbench closes and the way back is in flight while the
        // list page is still shown. A link that yields no document replaces the way back: the
        // load stops, the list page stays, and its list, handed over already, is not handed
        // over again.
        listDelayMs = 0;
        view->setUrl(listStep);
        QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, kLoadMs);
        QCOMPARE(TemplateNames(portal.Workbench()).size(), 3);
        returnDelayMs = 3000;
        const qsizetype requestsBefore = service.Targets().size();
        QVERIFY(CloseWorkbench(portal.Workbench()));
        QTRY_VERIFY_WITH_TIMEOUT(service.Targets().mid(requestsBefore).contains("/Home/Other"), kLoadMs);
        const int stoppedBefore = stoppedLoads;
        view->setUrl(nothing);
        QTRY_VERIFY_WITH_TIMEOUT(stoppedLoads > stoppedBefore, kLoadMs);
        QVERIFY(SettlePortal(portal));
        QCOMPARE(opened.size(), 1);

        // A second list step while that list page is shown, its list slow to come: the
        // workbench gets the new list, never the one still on screen.
        divText = "<table><tr><td>7</td><td>Second</td><td>" + QByteArray(128, 'b') +
                  "</td><td>1</td><td>code</td><td>1</td></tr></table>";
        listDelayMs = 1500;
        returnDelayMs = 0;
        view->setUrl(listStep);
        QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 2, kLoadMs);
        QCOMPARE(TemplateNames(portal.Workbench()), QStringList{"second"});
        QCOMPARE(g_returnUrl, other.toString());
        QVERIFY(CloseWorkbench(portal.Workbench()));
        QVERIFY(t.documents.WaitFor(other));
        QCOMPARE(opened.size(), 2);
    }

    // What the service may put on its list page, read through the browser: the workbench opens
    // with whatever plates the table yields.
    void listPageContents_data() {
        QTest::addColumn<QByteArray>("divText");
        QTest::addColumn<int>("count");          // items in the template box
        QTest::addColumn<QStringList>("items");  // all of them, or none when only counted
        QTest::addColumn<QString>("selected");   // the item chosen at opening; empty: not checked
        const QByteArray key(128, 'a');
        auto cells = [](const QList<QByteArray>& texts) {
            QByteArray row;
            for (const QByteArray& text : texts) row += "<td>" + text + "</td>";
            return row;
        };
        // The browser closes the unclosed cells and rows; the parser takes cells six at a time
        // across rows, so the short row lends its cells to the next plate.
        QTest::newRow("malformed table")
            << "<table><tr>" + cells({"1", "Whole", key, "1", "code", "7"}) + "</tr>"
               "<tr>" + cells({"2", "Short"}) + "</tr>"
               "<tr><td>3<td>Unclosed<td>" + key + "<td>0<td>c</table>"
               "<p>after &lt;td&gt;x&lt;/td&gt; <b>bold</p></b><tr><td>stray"
            << 2 << QStringList{"short", "whole"} << QString();
        QTest::newRow("too few cells") << QByteArray("<table><td>1</td><td>x</td></table>") << 0
                                       << QStringList{} << QString();
        QByteArray large = "<table>";
        for (int i = 0; i < 10000; ++i) {
            large += "<tr>" + cells({QByteArray::number(i + 1), "plate" + QByteArray::number(i).rightJustified(5, '0'),
                                     key, i == 4321 ? "1" : "0", "code", "1"}) + "</tr>";
        }
        QTest::newRow("10000 rows") << large + "</table>" << 10000 << QStringList{} << "plate04321";
    }

    void listPageContents() {
        QFETCH(QByteArray, divText);
        QFETCH(int, count);
        QFETCH(QStringList, items);
        QFETCH(QString, selected);
        PageServer service([&](const PageRequest& request) {
            if (request.target.startsWith(kListRequestPath)) {
                return PageResponse{200, "text/html", Page("<div id='DivText'>" + divText + "</div>"), {}};
            }
            return PageResponse{200, "text/html", Page("<p>svc</p>"), {}};
        });
        PortalUnderTest t(service.BaseAddress(), kToken);
        CTesselDlg& portal = t.portal;
        QSignalSpy opened(&portal, &CTesselDlg::workbenchOpened);
        QSignalSpy finished(&portal, &CTesselDlg::handOverFinished);
        QVERIFY(t.OpenAtSignIn());
        QElapsedTimer clock;
        qint64 listLoaded = -1;
        connect(&portal, &CTesselDlg::documentCompleted, &portal, [&](const QUrl& address) {
            if (address.toString().contains(QLatin1String(kListRequestPath))) listLoaded = clock.elapsed();
        });
        clock.start();
        portal.View()->setUrl(QUrl(service.BaseAddress() + "/EntryManagerMainSV/GetAuthorityPlateListStrVm"));
        QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, 60000);
        CvstableDlg* workbench = portal.Workbench();
        QVERIFY(workbench && workbench->isVisible());
        qInfo("%s: list page loaded %lld ms and workbench open %lld ms after the list step, %d templates",
              QTest::currentDataTag(), static_cast<long long>(listLoaded),
              static_cast<long long>(clock.elapsed()), workbench->TemplateCombo()->count());
        QCOMPARE(workbench->TemplateCombo()->count(), count);
        if (items.size() == count) QCOMPARE(TemplateNames(workbench), items);
        if (!selected.isEmpty()) QCOMPARE(workbench->TemplateCombo()->currentText(), selected);
        QVERIFY(CloseWorkbench(workbench));
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kLoadMs);
        QVERIFY(t.documents.WaitFor(portal.SignInAddress()));
    }

    void pageButtonsCloseTheWindow_data() {
        QTest::addColumn<QByteArray>("element");
        QTest::addColumn<int>("result");
        QTest::newRow("ButtonOK by id") << QByteArray("<button id='ButtonOK'>ok</button>") << int(QDialog::Accepted);
        QTest::newRow("ButtonCancel by name, click on inner text")
            << QByteArray("<a name='ButtonCancel' href='#'><span id='inner'>x</span></a>") << int(QDialog::Rejected);
    }

    void pageButtonsCloseTheWindow() {
        QFETCH(QByteArray, element);
        QFETCH(int, result);
        PageServer service([&](const PageRequest&) { return PageResponse{200, "text/html", Page(element), {}}; });
        PortalUnderTest t(service.BaseAddress(), kToken);
        CTesselDlg& portal = t.portal;
        QSignalSpy finished(&portal, &QDialog::finished);
        QVERIFY(t.OpenAtSignIn());
        // The click reaches the window once the page's channel is up; click until it has.
        QTRY_VERIFY_WITH_TIMEOUT(
            (RunScript(portal.View()->page(),
                       "var e = document.getElementById('inner') || document.getElementsByName('ButtonCancel')[0]"
                       " || document.getElementById('ButtonOK'); e.click(); true"),
             !finished.isEmpty()),
            kLoadMs);
        QCOMPARE(finished.first().at(0).toInt(), result);
    }

    void foreignPageButtonsDoNotClose() {
        PageServer service([](const PageRequest&) { return PageResponse{200, "text/html", Page("<p>sign in</p>"), {}}; });
        // The foreign page keeps loading for a while (a late image) and clicks its own
        // "ButtonOK" all the time it is shown.
        PageServer foreign([](const PageRequest& request) {
            if (request.target.startsWith("/late.png")) {
                PageResponse late{200, "image/png", QByteArray(), {}};
                late.delayMs = 1500;
                return late;
            }
            return PageResponse{200, "text/html",
                                Page("<button id='ButtonOK'>ok</button><img src='/late.png'>"
                                     "<script>setInterval(function () {"
                                     " document.getElementById('ButtonOK').click(); }, 20);</script>"),
                                {}};
        });
        PortalUnderTest t(service.BaseAddress(), kToken);
        CTesselDlg& portal = t.portal;
        QSignalSpy finished(&portal, &QDialog::finished);
        QVERIFY(t.OpenAtSignIn());
        const QUrl foreignPage(foreign.BaseAddress() + "/page");
        portal.View()->setUrl(foreignPage);
        QTRY_VERIFY_WITH_TIMEOUT(foreign.Targets().contains("/late.png"), kLoadMs);
        QVERIFY(t.documents.WaitFor(foreignPage));
        QVERIFY(t.documents.WaitFor(portal.SignInAddress()));
        QVERIFY(SettlePortal(portal));
        QCOMPARE(finished.size(), 0);
    }

    void aboutBoxOnF1AndContextMenu() {
        // Nothing listens there: the sign-in page fails and shows the browser's error page.
        PortalUnderTest t(QStringLiteral("http://127.0.0.1:9"), kToken);
        CTesselDlg& portal = t.portal;
        QVERIFY(t.OpenAtSignIn());
        // The window's one control, the browser, has a name a screen reader can say.
        const QList<QWidget*> controls = portal.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        QVERIFY(!controls.isEmpty());
        for (QWidget* control : controls) {
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
            QVERIFY2(accessible && !accessible->text(QAccessible::Name).isEmpty(),
                     control->metaObject()->className());
        }
        for (int round = 0; round < 2; ++round) {
            QString title;
            // Closes the About box once it is up; gives up after a while (the title stays empty).
            auto closeAboutWhenShown = [&title] {
                auto* poll = new QTimer;
                auto tries = std::make_shared<int>(0);
                QObject::connect(poll, &QTimer::timeout, [poll, tries, &title] {
                    auto* about = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget());
                    if (!about && ++*tries < kLoadMs / 50) return;
                    if (about) {
                        title = about->windowTitle();
                        about->OkButton()->click();
                    }
                    poll->deleteLater();
                    poll->stop();
                });
                poll->start(50);
            };
            if (round == 0) {
                closeAboutWhenShown();
                QTest::keyClick(&portal, Qt::Key_F1);
            } else {
                // A right click in the page.
                QWidget* surface = portal.View()->focusProxy();
                QVERIFY(surface);
                QMenu* menu = nullptr;
                auto findMenu = [&] {
                    for (QWidget* widget : QApplication::topLevelWidgets()) {
                        if (auto* candidate = qobject_cast<QMenu*>(widget); candidate && candidate->isVisible()) menu = candidate;
                    }
                    return menu != nullptr;
                };
                QTest::mouseMove(surface, QPoint(40, 40));
                QTest::mousePress(surface, Qt::RightButton, {}, QPoint(40, 40));
                QTest::mouseRelease(surface, Qt::RightButton, {}, QPoint(40, 40));
                QVERIFY(QTest::qWaitFor(findMenu, kLoadMs));
                QAction* about = menu->actions().last();
                QCOMPARE(about->text(), QStringLiteral("关于Vorn(&A)..."));
                menu->close();
                closeAboutWhenShown();
                about->trigger();
            }
            QCOMPARE(title, QStringLiteral("关于 Vorn"));
        }
    }

private:
    QByteArray m_plateTable;
};

VORN_BROWSER_TEST_MAIN(PortalTest)

#include "portal_test.moc"
