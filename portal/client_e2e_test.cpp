// From sign-in to protected files against the stand-in service: the client signs in through
// the service's form, follows its link to the template step, receives the list, protects two
// files, and the outputs decrypt back to their sources with a content key of the service's data.
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QtTest>

#include <cstring>
#include <optional>

#include "block_cipher.h"
#include "page_server.h"
#include "protected_file.h"
#include "provisioning.h"
#include "template_keys.h"
#include "tessel_dlg.h"
#include "vstable_dlg.h"
#include "web_environment.h"

using namespace vorn;

namespace {

[[maybe_unused]] QVariant RunScript(QWebEnginePage* page, const QString& script) {
    QVariant result;
    bool done = false;
    page->runJavaScript(script, [&](const QVariant& value) {
        result = value;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 10000)) return QVariant();
    return result;
}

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
    for (qsizetype offset = 0; offset + 32 <= content.size(); offset += 32) {
        cipher.DecryptBlock(bytes + offset, bytes + offset);
        ApplyKeyMask(std::span<uint8_t, 32>(bytes + offset, 32), builtinKey);
    }
    return content;
}

[[maybe_unused]] std::optional<Key256> KeyFromHex(const QString& hex) {
    const QByteArray bytes = QByteArray::fromHex(hex.toLatin1());
    if (bytes.size() != 32) return std::nullopt;
    Key256 key{};
    std::memcpy(key.data(), bytes.constData(), 32);
    return key;
}

}  // namespace

class ClientEndToEndTest : public QObject {
    Q_OBJECT

private slots:
    void signInProtectAndReturn() {
#ifndef VORN_DEVSERVICE
        QSKIP("vorn-devservice is not part of this build; the end-to-end test needs it");
#else
        const QString dataFile = QStringLiteral(VORN_SOURCE_DIR "/devservice/demo-data.ini");
        const QString provisionFile = QStringLiteral(VORN_SOURCE_DIR "/provisioning/dev.ini");
        QProcess service;
        service.setProcessChannelMode(QProcess::SeparateChannels);
        service.start(QStringLiteral(VORN_DEVSERVICE),
                      {"--port", "0", "--data", dataFile, "--provision", provisionFile,
                       "--max-seconds", "120"});
        QVERIFY2(service.waitForStarted(10000), "vorn-devservice did not start");
        QTRY_VERIFY_WITH_TIMEOUT(service.canReadLine(), 20000);
        const QString banner = QString::fromUtf8(service.readLine()).trimmed();
        const QRegularExpressionMatch listening =
            QRegularExpression(QStringLiteral("^listening on (http://127\\.0\\.0\\.1:\\d+)$")).match(banner);
        QVERIFY2(listening.hasMatch(), qPrintable(banner));
        const QString base = listening.captured(1);

        const auto load = LoadProvisioning(provisionFile.toStdString());
        QVERIFY(load.provisioning);
        InstallBuiltinKeys(load.provisioning->keys);

        QWebEngineProfile profile;
        CTesselDlg portal(base, QString::fromStdString(load.provisioning->listCommandToken), &profile);
        QWebEnginePage* page = portal.View()->page();
        portal.show();

        // Sign in through the service's own form.
        QTRY_COMPARE_WITH_TIMEOUT(portal.View()->url(), portal.SignInAddress(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(
            RunScript(page, "!!(document.getElementById('UserName') && "
                            "document.getElementById('Password') && "
                            "document.getElementById('LogOnButton'))").toBool(),
            10000);
        RunScript(page, "document.getElementById('UserName').value = 'demo';"
                        "document.getElementById('Password').value = 'vorn-demo';"
                        "document.getElementById('LogOnButton').click(); true");
        QTRY_COMPARE_WITH_TIMEOUT(portal.View()->url().path(), QStringLiteral("/Home/Index"), 20000);
        const QUrl home = portal.View()->url();
        QTRY_COMPARE_WITH_TIMEOUT(g_returnUrl, home.toString(QUrl::FullyEncoded), 20000);

        // The service's link leads to its template step; the portal fetches the list.
        QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(RunScript(page, "!!document.getElementById('TemplateStepLink')").toBool(), 20000);
        RunScript(page, "document.getElementById('TemplateStepLink').click(); true");
        QTRY_VERIFY_WITH_TIMEOUT(portal.Workbench() != nullptr, 20000);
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
        QTRY_VERIFY_WITH_TIMEOUT(!workbench->IsWorkerRunning(), 30000);
        for (int row = 0; row < 2; ++row) {
            QCOMPARE(workbench->FileTable()->item(row, 4)->text(), QStringLiteral("完成"));
        }

        // Some content key of the service's data opens both outputs.
        QList<Key256> candidates;
        const QString data = QString::fromUtf8(ReadAll(dataFile));
        QRegularExpression hex64(QStringLiteral("(?<![0-9A-Fa-f])[0-9A-Fa-f]{64}(?![0-9A-Fa-f])"));
        for (const auto& match : hex64.globalMatch(data)) {
            if (auto key = KeyFromHex(match.captured(0))) candidates << *key;
        }
        QVERIFY2(!candidates.isEmpty(), "no 64-digit content key in the service's data file");
        bool opened = false;
        for (const Key256& key : candidates) {
            bool all = true;
            for (int i = 0; i < 2; ++i) {
                const QByteArray output = ReadAll(workbench->FileTable()->item(i, 3)->text());
                all = all && Unprotect(output, key, ActiveBuiltinKey) == ReadAll(sources[i]);
            }
            opened = opened || all;
        }
        QVERIFY2(opened, "no content key of the service's data decrypts the protected files");
        const QByteArray output = ReadAll(workbench->FileTable()->item(0, 3)->text());
        const ProtectionTrailer trailer = ProtectionTrailer::Parse(
            std::span<const uint8_t, 64>(reinterpret_cast<const uint8_t*>(output.constData()) +
                                             output.size() - 64, 64));
        QVERIFY(trailer.HasValidMagic());
        QCOMPARE(trailer.templateNumber, SelectedPlateId);

        // Closing the workbench brings the portal back to the last ordinary page.
        QTimer::singleShot(0, [] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            box->button(QMessageBox::Yes)->click();
        });
        workbench->close();
        QTRY_COMPARE_WITH_TIMEOUT(portal.View()->url(), home, 20000);
        QVERIFY(portal.Workbench() == nullptr);
        service.kill();
        service.waitForFinished(5000);
#endif
    }
};

int main(int argc, char** argv) {
    vorn::testing::PrepareQuietWebEngine();
    vorn::PrepareWebEngineEnvironment();
    QApplication application(argc, argv);
    ClientEndToEndTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "client_e2e_test.moc"
