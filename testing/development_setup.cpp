/*
 * Sets up tests with keys and a table read from the source tree that VORN_SOURCE_DIR names at
 * compile time, and with a settings folder of their own.
 */
#include "testing/development_setup.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include "engine/template_keys.h"
#include "settings/provisioning.h"

namespace vorn::testing {

QString InstallDevelopmentKeys() {
    const auto load = LoadProvisioning(VORN_SOURCE_DIR "/provisioning/dev.ini");
    if (!load.provisioning) return QString::fromStdString(load.error);
    InstallBuiltinKeys(load.provisioning->keys);
    return {};
}

QByteArray SamplePlateTable() {
    QFile sample(QStringLiteral(VORN_SOURCE_DIR "/provisioning/sample-plates.html"));
    return sample.open(QIODevice::ReadOnly) ? sample.readAll() : QByteArray();
}

void UseTemporarySettings() {
    // Static, so the folder lasts until exit; a plain local would be deleted on return.
    static QTemporaryDir folder;
    // Affects only QSettings objects created afterwards.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.path());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
}

}  // namespace vorn::testing
