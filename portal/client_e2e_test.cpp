// From sign-in to protected files against the stand-in service: the client signs in through
// the service's form, follows its link to the template step, receives the list, protects two
// files, and the outputs decrypt back to their sources with a content key of the service's data.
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
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QtTest>

#include <cstring>
#include <optional>

#include "engine/cipher/block_cipher.h"
#include "engine/protected_file.h"
#include "engine/template_keys.h"
#include "portal/portal_address.h"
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

// Starts the stand-in service on `port` (0: any free one); its base address, or empty.
QString StartService(QProcess& service, quint16 port) {
    service.setProcessChannelMode(QProcess::SeparateChannels);
    service.start(QStringLiteral(VORN_DEVSERVICE),
                  {"--port", QString::number(port), "--data", kDataFile, "--provision",
                   kProvisionFile, "--max-seconds", "120"});
    if (!service.waitForStarted(10000)) return {};
    if (!QTest::qWaitFor([&] { return service.canReadLine(); }, kLoadMs)) return {};
    const QString banner = QString::fromUtf8(service.readLine()).trimmed();
    const QRegularExpressionMatch listening =
        QRegularExpression(QStringLiteral("^listening on (http://127\\.0\\.0\\.1:\\d+)$")).match(banner);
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

}  // namespace

class ClientEndToEndTest : public QObject {
    Q_OBJECT

private slots:
    void init() { vorn::testing::ResetProcessState(); }

    void signInProtectAndReturn() {
#ifndef VORN_DEVSERVICE
        QSKIP("vorn-devservice is not part of this build; the end-to-end test needs it");
#else
        QProcess service;
        const QString base = StartService(service, 0);
        QVERIFY(!base.isEmpty());
        const auto load = LoadProvisioning(kProvisionFile.toStdString());
        QVERIFY(load.provisioning);
        InstallBuiltinKeys(load.provisioning->keys);

        PortalUnderTest t(base, QString::fromStdString(load.provisioning->listCommandToken));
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
        service.kill();
        service.waitForFinished(5000);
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
