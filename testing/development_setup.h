// The development provisioning and the stand-in's template table, as the client's tests use them.
#pragma once

#include <QByteArray>
#include <QString>

namespace vorn::testing {

// Installs the built-in keys of provisioning/dev.ini; the reason when it cannot, else empty.
QString InstallDevelopmentKeys();

// provisioning/sample-plates.html, the table the stand-in service serves; empty when unreadable.
QByteArray SamplePlateTable();

// Points Qt's per-user settings store at a folder of this process's own, removed at its exit, so
// that no test reads or writes the user's settings (what the workbench remembers).
void UseTemporarySettings();

}  // namespace vorn::testing
