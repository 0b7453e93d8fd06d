/*
 * Runs the whole client inside one call: language, application object, settings, then the portal
 * window. Each step needs the ones before it, and a missing language or unreadable settings end
 * the run before the portal is built.
 */
#include "app/tessel_app.h"

#include <cstdio>
#include <optional>

#include <QApplication>
#include <QMessageBox>

#include "engine/template_keys.h"
#include "portal/tessel_dlg.h"
#include "portal/page_host.h"
#include "settings/provisioning.h"
#include "shell/interface_language.h"
#include "shell/settings_problem_text.h"
#include "workbench/remembered_settings.h"

int CTesselApp::InitInstance(int& argc, char** argv) {
    const std::optional<vorn::InterfaceLanguage> language =
        vorn::ChooseInterfaceLanguage(argc, argv);
    if (!language) return 2;
    vorn::PreparePageHostEnvironment();
    // QApplication keeps a reference to argc, which is why InitInstance takes it by reference: the
    // caller's variable outlives the application.
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vorn"));
    vorn::InstallInterfaceLanguage(application, *language);

    const vorn::ProvisioningLoad load = vorn::LoadInstalledProvisioning();
    if (!load.provisioning) {
        // The detailed error goes to stderr; the message box gets a translated text made from the
        // problem code.
        std::fprintf(stderr, "vorn: %s\n", load.error.c_str());
        QMessageBox::critical(nullptr, QApplication::translate("CTesselApp", "青禾音视频加密客户端"),
                              QApplication::translate("CTesselApp", "无法读取配置文件,程序将退出。\n%1")
                                  .arg(vorn::SettingsProblemText(load.problem)));
        return 2;
    }
    vorn::InstallBuiltinKeys(load.provisioning->keys);
    vorn::SetRememberOutputFolder(load.provisioning->rememberOutputFolder);

    // Nothing of the browser outlives the run: without a profile of the caller's the host's
    // own is off the record (no cookies, cache or history on disk).
    QWebEngineProfile* const offTheRecord = nullptr;
    {
        // A pin is copied as 32 raw bytes, the length of a SHA-256 digest; without one the portal
        // gets an empty array.
        const auto& pin = load.provisioning->serviceCertificateSha256;
        CTesselDlg portal(QString::fromStdString(load.provisioning->serviceBaseAddress),
                          QString::fromStdString(load.provisioning->listCommandToken),
                          pin ? QByteArray(reinterpret_cast<const char*>(pin->data()), 32) : QByteArray(),
                          offTheRecord);
        // Blocks until the window closes; the portal is then destroyed while the application still
        // exists.
        portal.exec();
    }
    return 0;
}
