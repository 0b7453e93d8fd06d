// What the workbench remembers between starts, per user, in Qt's settings store
// (vorn/workbench.ini in the user's configuration folder): the last output folder and the file
// table's column widths.
#pragma once

#include <QList>
#include <QString>

namespace vorn {

// The last output folder, or empty when none was kept or it no longer is a folder.
QString RememberedOutputFolder();
void RememberOutputFolder(const QString& folder);

// The column widths last kept; empty, or one width per column.
QList<int> RememberedColumnWidths(int columns);
void RememberColumnWidths(const QList<int>& widths);

}  // namespace vorn
