/*
 * Keeps the output folder in an INI store behind a switch that gates both reading and writing, and
 * the choosers' folders in memory.
 */
#include "workbench/remembered_settings.h"

#include <QFileInfo>
#include <QSettings>
#include <QVariant>

#include <array>

namespace vorn {

namespace {

bool g_rememberOutputFolder = false;
// Indexed by the enumerator's value, so a new Chooser needs a larger array.
std::array<QString, 3> g_chooserFolders;  // by Chooser, for this run only

QSettings Store() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("vorn"), QStringLiteral("workbench"));
}

}  // namespace

void SetRememberOutputFolder(bool remember) { g_rememberOutputFolder = remember; }
bool RemembersOutputFolder() { return g_rememberOutputFolder; }

QString RememberedOutputFolder(QString* gone) {
    if (gone) gone->clear();
    if (!g_rememberOutputFolder) return QString();
    const QString folder = Store().value(QStringLiteral("outputFolder")).toString();
    // With nothing stored this returns too, leaving `gone` clear; a vanished folder's entry stays
    // in the store.
    if (folder.isEmpty() || QFileInfo(folder).isDir()) return folder;
    if (gone) *gone = folder;
    return QString();
}

void RememberOutputFolder(const QString& folder) {
    // The temporary QSettings writes its change out when destroyed at the end of the statement.
    if (g_rememberOutputFolder) Store().setValue(QStringLiteral("outputFolder"), folder);
}

QString LastChooserFolder(Chooser chooser) { return g_chooserFolders[static_cast<size_t>(chooser)]; }

void SetLastChooserFolder(Chooser chooser, const QString& folder) {
    g_chooserFolders[static_cast<size_t>(chooser)] = folder;
}

}  // namespace vorn
