// The portal's logic against a scripted page host, without a browser: what it navigates to for
// each completed document, when it trusts a list read, the hand-over and the return, and which
// page buttons close it. Runs on Linux and, in the Windows build, under wine.
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QSignalSpy>
#include <QWidget>
#include <QtTest>

#include <memory>
#include <optional>

#include "engine/template_keys.h"
#include "portal/page_host.h"
#include "portal/portal_address.h"
#include "portal/tessel_dlg.h"
#include "templates/authority_plate.h"
#include "testing/development_setup.h"
#include "workbench/vstable_dlg.h"

using namespace vorn;

namespace {

const QString kService = QStringLiteral("http://127.0.0.1:3740");
const QString kToken = QStringLiteral("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");

// Does what the portal asks and nothing else; the test plays the browser's part.
class ScriptedHost final : public PageHost {
public:
    explicit ScriptedHost(QWidget* parent) : m_widget(new QWidget(parent)) {}

    QWidget* Widget() override { return m_widget; }
    // The scripted browser goes nowhere until the test completes a document.
    void Navigate(const QUrl& address) override { navigations << address; }
    void Stop() override { ++stops; }
    QUrl Address() const override { return m_address; }
    void ReadElement(const QString& element, ElementRead done) override {
        readElements << element;
        pendingReads.push_back(std::move(done));
    }
    void AllowScrolling() override {}
    bool DecideForTest(const PageCertificateError& error) const { return DecideCertificate(error); }
    QMenu* ContextMenu(const QPoint&) override { return new QMenu(m_widget); }

    // The browser's side.
    void Complete(const QUrl& address) {
        m_address = address;
        emit loadStarted(address);
        emit documentCompleted(address);
    }
    void AnswerRead(const QUrl& document, const std::optional<QString>& html) {
        QVERIFY(!pendingReads.empty());
        ElementRead done = std::move(pendingReads.front());
        pendingReads.erase(pendingReads.begin());
        done(document, html);
    }

    QList<QUrl> navigations;
    QStringList readElements;
    std::vector<ElementRead> pendingReads;
    int stops = 0;

private:
    QWidget* m_widget;
    QUrl m_address;
};

struct Portal {
    Portal()
        : portal(kService, kToken, QByteArray(), [this](QWidget* parent) {
              auto made = std::make_unique<ScriptedHost>(parent);
              host = made.get();
              return made;
          }) {}
    ScriptedHost* host = nullptr;
    CTesselDlg portal;
};

QUrl ListPage() {
    return QUrl(kService + kListRequestPath + kToken);
}

}  // namespace

class PortalLogicTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        qRegisterMetaType<CvstableDlg*>();
        const QString problem = vorn::testing::InstallDevelopmentKeys();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        m_table = QString::fromUtf8(vorn::testing::SamplePlateTable());
        QVERIFY(!m_table.isEmpty());
    }
    void init() {
        g_returnUrl.clear();
        g_plateList.reset();
    }

    void navigationsForEachDocument_data() {
        QTest::addColumn<QString>("completed");
        QTest::addColumn<QString>("navigation");  // empty: none
        QTest::addColumn<QString>("returnTo");    // g_returnUrl afterwards
        QTest::newRow("start page") << "qrc:/vorn/portal/start.html" << kService + kSignInPath << "";
        QTest::newRow("foreign page") << "http://evil.test/Home/Index" << kService + kSignInPath << "";
        QTest::newRow("error page") << "about:blank" << kService + kSignInPath << "";
        QTest::newRow("ordinary page") << kService + "/Home/Index" << "" << kService + "/Home/Index";
        QTest::newRow("list step") << kService + "/EntryManagerMainSV/GetAuthorityPlateListStrVm"
                                   << kService + kListRequestPath + kToken << "";
    }
    void navigationsForEachDocument() {
        QFETCH(QString, completed);
        QFETCH(QString, navigation);
        QFETCH(QString, returnTo);
        Portal t;
        QCOMPARE(t.host->navigations, QList<QUrl>{QUrl("qrc:/vorn/portal/start.html")});
        t.host->navigations.clear();
        QSignalSpy reported(&t.portal, &CTesselDlg::documentCompleted);
        t.host->Complete(QUrl(completed));
        QCOMPARE(t.host->navigations, navigation.isEmpty() ? QList<QUrl>{} : QList<QUrl>{QUrl(navigation)});
        QCOMPARE(g_returnUrl, returnTo);
        QCOMPARE(reported.size(), 1);
        QVERIFY(t.host->readElements.isEmpty());
    }

    // The list page: "DivText" read, the workbench opened with its templates, and on its close
    // the portal back at the last ordinary page.
    void listPageHandsOverAndReturns() {
        Portal t;
        QSignalSpy opened(&t.portal, &CTesselDlg::workbenchOpened);
        t.host->Complete(QUrl(kService + "/Home/Index"));
        t.host->Complete(ListPage());
        QCOMPARE(t.host->readElements, QStringList{"DivText"});
        t.host->AnswerRead(ListPage(), m_table);
        QVERIFY(opened.wait(5000));
        CvstableDlg* workbench = t.portal.Workbench();
        QVERIFY(workbench);
        QVERIFY(g_plateList && !g_plateList->empty());
        QCOMPARE(workbench->TemplateCombo()->count(), static_cast<int>(g_plateList->size()));
        // A second list page while the workbench is open reads nothing.
        t.host->Complete(ListPage());
        QCOMPARE(t.host->readElements.size(), 1);
        t.host->navigations.clear();
        QSignalSpy finished(&t.portal, &CTesselDlg::handOverFinished);
        workbench->done(QDialog::Rejected);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(t.host->navigations, QList<QUrl>{QUrl(kService + "/Home/Index")});
        QVERIFY(!t.portal.Workbench());
    }

    // A read is trusted only from the list page it was asked of, with the element there, and
    // with no load started since.
    void untrustedReadsOpenNothing_data() {
        QTest::addColumn<QString>("readFrom");
        QTest::addColumn<bool>("hasElement");
        QTest::addColumn<bool>("loadBetween");
        QTest::newRow("another document") << kService + "/Home/Index" << true << false;
        QTest::newRow("no DivText") << ListPage().toString() << false << false;
        QTest::newRow("a load started meanwhile") << ListPage().toString() << true << true;
    }
    void untrustedReadsOpenNothing() {
        QFETCH(QString, readFrom);
        QFETCH(bool, hasElement);
        QFETCH(bool, loadBetween);
        Portal t;
        QSignalSpy opened(&t.portal, &CTesselDlg::workbenchOpened);
        t.host->Complete(ListPage());
        if (loadBetween) emit t.host->loadStarted(ListPage());
        t.host->AnswerRead(QUrl(readFrom), hasElement ? std::optional<QString>(m_table) : std::nullopt);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(opened.size(), 0);
        QVERIFY(!t.portal.Workbench());
        QVERIFY(!g_plateList);
    }
    void readFromTheListPageWithFragmentIsTrusted() {
        Portal t;
        QSignalSpy opened(&t.portal, &CTesselDlg::workbenchOpened);
        t.host->Complete(ListPage());
        QUrl withFragment = ListPage();
        withFragment.setFragment(QStringLiteral("top"));
        t.host->AnswerRead(withFragment, m_table);
        QVERIFY(opened.wait(5000));
    }

    // The page buttons close the window only from a service document while a service page
    // is shown.
    void pageButtons_data() {
        QTest::addColumn<QString>("element");
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("result");  // -1: still open
        const QString home = kService + "/Home/Index";
        QTest::newRow("OK") << "ButtonOK" << home << home << int(QDialog::Accepted);
        QTest::newRow("Cancel") << "ButtonCancel" << home << home << int(QDialog::Rejected);
        QTest::newRow("other element") << "ButtonHelp" << home << home << -1;
        QTest::newRow("foreign document") << "ButtonOK" << "http://evil.test/" << home << -1;
        QTest::newRow("foreign page shown") << "ButtonOK" << home << "http://evil.test/" << -1;
    }
    void pageButtons() {
        QFETCH(QString, element);
        QFETCH(QString, document);
        QFETCH(QString, shown);
        QFETCH(int, result);
        Portal t;
        t.portal.show();
        QSignalSpy finished(&t.portal, &QDialog::finished);
        t.host->Complete(QUrl(shown));
        emit t.host->elementClicked(element, QUrl(document));
        if (result < 0) {
            QCOMPARE(finished.size(), 0);
        } else {
            QCOMPARE(finished.size(), 1);
            QCOMPARE(finished.at(0).at(0).toInt(), result);
        }
    }

    // A certificate the browser refused stops the portal: the host told to stop, the panel shown
    // in place of the pages, and no later document acted on.
    void refusedCertificateStops() {
        Portal t;
        QSignalSpy stopped(&t.portal, &CTesselDlg::connectionStopped);
        t.host->navigations.clear();
        PageCertificateError error{QUrl(kService + "/Home/Index"), CertificateFault::Untrusted, "untrusted", {},
                                   true, true};
        QVERIFY(!t.host->DecideForTest(error));
        QCOMPARE(stopped.size(), 1);
        QCOMPARE(t.host->stops, 1);
        QVERIFY(t.portal.StoppedPanel());
        t.host->Complete(QUrl("http://evil.test/"));
        QVERIFY(t.host->navigations.isEmpty());
    }

private:
    QString m_table;
};

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    vorn::testing::UseTemporarySettings();
    PortalLogicTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "portal_logic_test.moc"
