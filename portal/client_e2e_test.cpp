// From sign-in to protected files against the stand-in service: the client signs in through
// the service's form, follows its link to the template step, receives the list, protects two
// files, and the outputs decrypt back to their sources with a content key of the service's data.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTableView>
#include <QTemporaryDir>
#include <QSslCertificate>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QtTest>

#include <cstring>
#include <optional>

#include "engine/cipher/block_cipher.h"
#include "engine/protected_file.h"
#include "engine/template_keys.h"
#include "portal/connection_notice.h"
#include "portal/portal_address.h"
#include "portal/service_certificate.h"
#include "portal/tessel_dlg.h"
#include "portal/web_environment.h"
#include "settings/provisioning.h"
#include "testing/browser_test_main.h"
#include "testing/page_script.h"
#include "testing/page_server.h"
#include "testing/portal_test_support.h"
#include "testing/table_cells.h"
#include "workbench/vstable_dlg.h"

using namespace vorn;

namespace {

using namespace vorn::testing;

[[maybe_unused]] QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The protected file's content turned back into the source: every full block decrypted with
// the content key, then unmasked with the built-in key; the short tail is in clear.
[[maybe_unused]] QByteArray Unprotect(const QByteArray& file, const Key256& contentKey, const Key256& builtinKey) {
    if (file.size() < qsizetype(kTrailerSize)) return {};
    QByteArray content = file.left(file.size() - qsizetype(kTrailerSize));
    BlockCipher cipher;
    cipher.SetKey(contentKey, true);
    auto* bytes = reinterpret_cast<uint8_t*>(content.data());
    cipher.DecryptMaskedBlocks(bytes, bytes, static_cast<size_t>(content.size()) / 32, builtinKey);
    return content;
}

[[maybe_unused]] std::optional<Key256> KeyFromHex(const QString& hex) {
    const QByteArray bytes = QByteArray::fromHex(hex.toLatin1());
    if (bytes.size() != 32) return std::nullopt;
    Key256 key{};
    std::memcpy(key.data(), bytes.constData(), 32);
    return key;
}

#ifdef VORN_DEVSERVICE
const QString kDataFile = QStringLiteral(VORN_SOURCE_DIR "/devservice/demo-data.ini");
const QString kProvisionFile = QStringLiteral(VORN_SOURCE_DIR "/provisioning/dev.ini");

// Starts the stand-in service on `port` (0: any free one), over TLS with `tls` (certificate
// and key); its base address, or empty.
QString StartService(QProcess& service, quint16 port, const QStringList& tls = {}) {
    service.setProcessChannelMode(QProcess::SeparateChannels);
    service.start(QStringLiteral(VORN_DEVSERVICE),
                  QStringList{"--port", QString::number(port), "--data", kDataFile, "--provision",
                              kProvisionFile, "--max-seconds", "120"} + tls);
    if (!service.waitForStarted(10000)) return {};
    if (!QTest::qWaitFor([&] { return service.canReadLine(); }, kLoadMs)) return {};
    const QString banner = QString::fromUtf8(service.readLine()).trimmed();
    const QRegularExpressionMatch listening =
        QRegularExpression(QStringLiteral("^listening on (https?://127\\.0\\.0\\.1:\\d+)$")).match(banner);
    if (!listening.hasMatch()) qWarning("unexpected banner: %s", qPrintable(banner));
    return listening.hasMatch() ? listening.captured(1) : QString();
}

// Signs in through the service's own form on the sign-in page just loaded; the home page it
// leads to, once loaded, or an empty address.
QUrl SignIn(PortalUnderTest& t) {
    QWebEnginePage* page = t.portal.View()->page();
    if (!RunScript(page, "!!(document.getElementById('UserName') && "
                         "document.getElementById('Password') && "
                         "document.getElementById('LogOnButton'))").toBool()) {
        qWarning("the sign-in page has no sign-in form");
        return {};
    }
    RunScript(page, "document.getElementById('UserName').value = 'demo';"
                    "document.getElementById('Password').value = 'vorn-demo';"
                    "document.getElementById('LogOnButton').click(); true");
    return t.documents.WaitFor([](const QUrl& address) { return address.path() == QLatin1String("/Home/Index"); });
}
#endif

// A certificate authority and service certificates made for this run (see the script).
class TestCertificates {
public:
    bool Make() {
        if (!m_folder.isValid()) return false;
        QProcess make;
        make.start(QStringLiteral("bash"), {QStringLiteral(MAKE_TEST_CERTIFICATES), m_folder.path()});
        return make.waitForFinished(30000) && make.exitStatus() == QProcess::NormalExit &&
               make.exitCode() == 0;
    }
    // The service's arguments for certificate NAME (service, expired, wrong-host).
    QStringList ServeWith(const QString& name) const {
        return {"--certificate", m_folder.filePath(name + ".pem"), "--key", m_folder.filePath(name + ".key")};
    }
    QByteArray PinOf(const QString& name) const {
        const auto chain = QSslCertificate::fromPath(m_folder.filePath(name + ".pem"));
        return chain.isEmpty() ? QByteArray() : CertificateSha256(chain.first());
    }

private:
    QTemporaryDir m_folder;
};

}  // namespace

class ClientEndToEndTest : public QObject {
    Q_OBJECT

    TestCertificates m_certificates;

private slots:
    void initTestCase() { QVERIFY(m_certificates.Make()); }
    void init() { vorn::testing::ResetProcessState(); }

    // Over HTTP on loopback, and over HTTPS with a certificate of an authority no one trusts
    // but the pin of vorn.ini: the pin is the only way in.
    void signInProtectAndReturn_data() {
        QTest::addColumn<bool>("tls");
        QTest::newRow("http") << false;
        QTest::newRow("https, pinned certificate") << true;
    }

    void signInProtectAndReturn() {
#ifndef VORN_DEVSERVICE
        QSKIP("vorn-devservice is not part of this build; the end-to-end test needs it");
#else
        QFETCH(bool, tls);
        QProcess service;
        const QString base = StartService(service, 0, tls ? m_certificates.ServeWith("service") : QStringList());
        QVERIFY(!base.isEmpty());
        QCOMPARE(base.startsWith(QLatin1String("https://")), tls);
        const auto load = LoadProvisioning(kProvisionFile.toStdString());
        QVERIFY(load.provisioning);
        InstallBuiltinKeys(load.provisioning->keys);

        const QString token = QString::fromStdString(load.provisioning->listCommandToken);
        PortalUnderTest t(base, token, tls ? m_certificates.PinOf("service") : QByteArray());
        QSignalSpy stopped(&t.portal, &CTesselDlg::connectionStopped);
        CTesselDlg& portal = t.portal;
        QWebEnginePage* page = portal.View()->page();
        QVERIFY(t.OpenAtSignIn());
        const QUrl home = SignIn(t);
        QVERIFY(!home.isEmpty());
        QCOMPARE(g_returnUrl, home.toString(QUrl::FullyEncoded));

        // The service's link leads to its template step; the portal fetches the list.
        QVERIFY(RunScript(page, "!!document.getElementById('TemplateStepLink')").toBool());
        RunScript(page, "document.getElementById('TemplateStepLink').click(); true");
        QTRY_VERIFY_WITH_TIMEOUT(portal.Workbench() != nullptr, kLoadMs);
        // The token went to the service's own origin, in the scheme of its base address.
        QVERIFY(t.documents.All().contains(QUrl(base + QLatin1String(kListRequestPath) + token)));
        QCOMPARE(stopped.count(), 0);
        CvstableDlg* workbench = portal.Workbench();
        QVERIFY(workbench->TemplateCombo()->count() > 0);
        QVERIFY(SelectedPlateId != -1);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QStringList sources = {dir.filePath("clip.mp4"), dir.filePath("track.wmv")};
        const qsizetype sizes[] = {1048576 + 17, 4099};
        for (int i = 0; i < 2; ++i) {
            QFile file(sources[i]);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QByteArray data(sizes[i], Qt::Uninitialized);
            for (qsizetype j = 0; j < data.size(); ++j) data[j] = char((j * 7 + i * 13) ^ (j >> 9));
            file.write(data);
        }
        workbench->AddFiles(sources);
        workbench->StartButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!workbench->IsWorkerRunning(), kLoadMs * 2);
        for (int row = 0; row < 2; ++row) {
            QCOMPARE(CellText(workbench->FileTable(), row, 4), QStringLiteral("完成"));
        }

        // Some content key of the service's data opens both outputs.
        QList<Key256> candidates;
        const QString data = QString::fromUtf8(ReadAll(kDataFile));
        QRegularExpression hex64(QStringLiteral("(?<![0-9A-Fa-f])[0-9A-Fa-f]{64}(?![0-9A-Fa-f])"));
        for (const auto& match : hex64.globalMatch(data)) {
            if (auto key = KeyFromHex(match.captured(0))) candidates << *key;
        }
        QVERIFY2(!candidates.isEmpty(), "no 64-digit content key in the service's data file");
        bool opened = false;
        for (const Key256& key : candidates) {
            bool all = true;
            for (int i = 0; i < 2; ++i) {
                const QByteArray output = ReadAll(CellText(workbench->FileTable(), i, 3));
                all = all && Unprotect(output, key, ActiveBuiltinKey) == ReadAll(sources[i]);
            }
            opened = opened || all;
        }
        QVERIFY2(opened, "no content key of the service's data decrypts the protected files");
        const QByteArray output = ReadAll(CellText(workbench->FileTable(), 0, 3));
        const ProtectionTrailer trailer = ProtectionTrailer::Parse(
            std::span<const uint8_t, 64>(reinterpret_cast<const uint8_t*>(output.constData()) +
                                             output.size() - 64, 64));
        QVERIFY(trailer.HasValidMagic());
        QCOMPARE(trailer.templateNumber, SelectedPlateId);

        // Closing the workbench brings the portal back to the last ordinary page.
        {
            ExitQuestionAnswerer answer;
            workbench->close();
            QVERIFY2(answer.Answered(), "the workbench closed without its exit question");
        }
        QVERIFY(t.documents.WaitFor(home));
        QCOMPARE(portal.View()->url(), home);
        QVERIFY(portal.Workbench() == nullptr);
        QCOMPARE(stopped.count(), 0);
        service.kill();
        service.waitForFinished(5000);
#endif
    }

    // Each certificate the client must refuse: the pages never load, so neither the sign-in nor
    // the list request reaches the service, and the client's own panel says what is wrong, for
    // which host, that it stopped and who can help, with nothing to click past it.
    void certificateErrorsStop_data() {
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<QString>("pinnedTo");
        QTest::addColumn<QString>("reason");
        QTest::newRow("untrusted authority, no pin") << "service" << "" << "证书不是由受信任的机构签发的";
        QTest::newRow("expired, pinned") << "expired" << "expired" << "证书已过期或尚未生效";
        QTest::newRow("wrong host, pinned") << "wrong-host" << "wrong-host" << "证书不属于这个主机";
        QTest::newRow("pin of another certificate") << "service" << "expired"
                                                    << "证书不是 vorn.ini 中 ServiceCertificateSha256 指定的证书";
    }

    void certificateErrorsStop() {
#ifndef VORN_DEVSERVICE
        QSKIP("vorn-devservice is not part of this build; the end-to-end test needs it");
#else
        QFETCH(QString, certificate);
        QFETCH(QString, pinnedTo);
        QFETCH(QString, reason);
        QProcess service;
        const QString base = StartService(service, 0, m_certificates.ServeWith(certificate));
        QVERIFY(base.startsWith(QLatin1String("https://127.0.0.1:")));
        PortalUnderTest t(base, QString(64, QLatin1Char('a')),
                          pinnedTo.isEmpty() ? QByteArray() : m_certificates.PinOf(pinnedTo));
        CTesselDlg& portal = t.portal;
        QSignalSpy stopped(&portal, &CTesselDlg::connectionStopped);
        QList<QPair<QUrl, QWebEngineLoadingInfo::LoadStatus>> loads;
        QObject::connect(portal.View()->page(), &QWebEnginePage::loadingChanged, &portal,
                         [&loads](const QWebEngineLoadingInfo& load) { loads.append({load.url(), load.status()}); });
        portal.show();
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, kFirstStartMs);
        QVERIFY(SettlePortal(portal));

        const auto* panel = portal.StoppedPanel();
        QVERIFY(panel);
        QVERIFY(panel->isVisible());
        QVERIFY(!portal.View()->isVisible());
        QVERIFY(panel->findChildren<QAbstractButton*>().isEmpty());
        const QString text = panel->Text();
        for (const QString& part : {QStringLiteral("127.0.0.1"), reason, QStringLiteral("已停止"),
                                    QStringLiteral("服务运营方")}) {
            QVERIFY2(text.contains(part), qPrintable(part + QLatin1String(" not in: ") + text));
        }
        QVERIFY(panel->accessibleName().startsWith(text.section(QLatin1Char('\n'), 0, 0)));
        // No page of the service loaded, none was remembered, and nothing was sent for the list.
        for (const auto& [url, status] : loads) {
            if (IsServicePage(url, QUrl(base))) {
                QVERIFY2(status != QWebEngineLoadingInfo::LoadSucceededStatus, qPrintable(url.toString()));
                QVERIFY(!url.toString().contains(QLatin1String(kListPageMarker)));
            }
        }
        QVERIFY(g_returnUrl.isEmpty());
        QVERIFY(portal.Workbench() == nullptr);
        QCOMPARE(stopped.count(), 1);
        service.kill();
        service.waitForFinished(5000);
#endif
    }

    // Signed in over the pinned certificate, then the service answers with another one: the
    // template step is refused, so the list request with its token is never made.
    void certificateChangesBeforeTheListRequest() {
#ifndef VORN_DEVSERVICE
        QSKIP("vorn-devservice is not part of this build; the end-to-end test needs it");
#else
        QProcess service;
        const QString base = StartService(service, 0, m_certificates.ServeWith("service"));
        QVERIFY(base.startsWith(QLatin1String("https://")));
        const auto load = LoadProvisioning(kProvisionFile.toStdString());
        QVERIFY(load.provisioning);
        PortalUnderTest t(base, QString::fromStdString(load.provisioning->listCommandToken),
                          m_certificates.PinOf("service"));
        CTesselDlg& portal = t.portal;
        QSignalSpy stopped(&portal, &CTesselDlg::connectionStopped);
        QStringList started;
        QObject::connect(portal.View()->page(), &QWebEnginePage::loadingChanged, &portal,
                         [&started](const QWebEngineLoadingInfo& info) {
                             if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
                                 started << info.url().toString();
                             }
                         });
        QVERIFY(t.OpenAtSignIn());
        QVERIFY(!SignIn(t).isEmpty());

        service.kill();
        QVERIFY(service.waitForFinished(5000));
        QProcess impostor;
        QCOMPARE(StartService(impostor, quint16(QUrl(base).port()), m_certificates.ServeWith("wrong-host")), base);
        RunScript(portal.View()->page(), "document.getElementById('TemplateStepLink').click(); true");
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, kLoadMs);
        QVERIFY(SettlePortal(portal));
        QVERIFY(portal.StoppedPanel() && portal.StoppedPanel()->isVisible());
        QVERIFY(portal.StoppedPanel()->Text().contains(QStringLiteral("ServiceCertificateSha256")));
        for (const QString& address : started) {
            QVERIFY2(!address.contains(QLatin1String(kListPageMarker)) ||
                         address.contains(QLatin1String(kListStepMarker)),
                     qPrintable(address));
        }
        QVERIFY(portal.Workbench() == nullptr);
        impostor.kill();
        impostor.waitForFinished(5000);
#endif
    }

    // The service is down when the client starts: the browser shows its error page at the
    // sign-in address and stays there; once the service is up a reload reaches the sign-in
    // form. Signed in, a list request with a command token the service does not know is
    // refused with 403 and opens no workbench.
    void serviceDownAtStartThenWrongToken() {
#ifndef VORN_DEVSERVICE
        QSKIP("vorn-devservice is not part of this build; the end-to-end test needs it");
#else
        quint16 port = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            port = probe.serverPort();
        }
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
        const QString wrongToken(64, QLatin1Char('0'));
        PortalUnderTest t(base, wrongToken);
        CTesselDlg& portal = t.portal;
        QWebEnginePage* page = portal.View()->page();
        QSignalSpy loads(page, &QWebEnginePage::loadFinished);
        QVERIFY(t.OpenAtSignIn());
        QCOMPARE(t.documents.All().size(), 2);
        QCOMPARE(loads.at(1).at(0).toBool(), false);
        // No navigation loop over the failed page: a script round trip later, nothing else has
        // completed or started.
        QVERIFY(SettlePortal(portal));
        QVERIFY(!page->isLoading());
        QCOMPARE(t.documents.All().size(), 2);
        QCOMPARE(portal.View()->url(), portal.SignInAddress());
        QCOMPARE(g_returnUrl, portal.SignInAddress().toString());
        QVERIFY(portal.isVisible());

        QProcess service;
        QCOMPARE(StartService(service, port), base);
        portal.View()->reload();
        QVERIFY(t.documents.WaitFor(portal.SignInAddress()));
        QVERIFY(loads.last().at(0).toBool());
        QVERIFY(!SignIn(t).isEmpty());

        QVERIFY(RunScript(page, "!!document.getElementById('TemplateStepLink')").toBool());
        RunScript(page, "document.getElementById('TemplateStepLink').click(); true");
        const QUrl listRequest(base + QLatin1String(kListRequestPath) + wrongToken);
        QVERIFY(t.documents.WaitFor(listRequest));
        QCOMPARE(RunScript(page, "!!document.getElementById('DivText')").toBool(), false);
        QVERIFY(RunScript(page, "document.body.innerText").toString().contains(QStringLiteral("拒绝访问")));
        QVERIFY(SettlePortal(portal));
        QVERIFY(portal.Workbench() == nullptr);
        QCOMPARE(portal.View()->url(), listRequest);
        service.kill();
        service.waitForFinished(5000);
#endif
    }
};

VORN_BROWSER_TEST_MAIN(ClientEndToEndTest)

#include "client_e2e_test.moc"
