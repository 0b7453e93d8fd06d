// Files dropped from a file manager onto the workbench, turned into the paths the file chooser
// would have returned.
#pragma once

#include <QList>
#include <QStringList>
#include <QUrl>

class QMimeData;

namespace vorn {

// True when `data` carries at least one local file or folder URL.
bool HasLocalFileUrls(const QMimeData* data);

// The files named by the local URLs, in drop order: a file as it is (when it exists), a folder as
// its files, not those of its subfolders, sorted by name the way a file manager lists them
// (case-insensitive, digit runs by value: clip2 before clip10). Hidden files in a folder are left
// out, since they are clutter or other programs' (and this one's) temporary files; a hidden file
// dropped by itself is taken. Remote URLs and missing paths are skipped.
QStringList LocalFilesOf(const QList<QUrl>& urls);

}  // namespace vorn
