// What the workbench keeps. By default nothing outlives the run: the output folder is
// remembered between runs only where vorn.ini provisions it ([client] RememberOutputFolder),
// per user in Qt's settings store (vorn/workbench.ini in the user's configuration folder).
// Within one run the choosers start in the folder last used with them.
#pragma once

#include <QString>

namespace vorn {

// Set once at start-up from the provisioning; off unless set.
void SetRememberOutputFolder(bool remember);
bool RemembersOutputFolder();

// The output folder kept from an earlier run: empty when remembering is off or none was kept.
// A kept folder that no longer is a folder is returned empty, with its path in `gone`.
QString RememberedOutputFolder(QString* gone = nullptr);
// Keeps `folder` for the next run when remembering is on; does nothing otherwise.
void RememberOutputFolder(const QString& folder);

// The folder a chooser last ended in during this run, empty before its first use.
enum class Chooser { Files, OutputFolder, Record };
QString LastChooserFolder(Chooser chooser);
void SetLastChooserFolder(Chooser chooser, const QString& folder);

}  // namespace vorn
