// Files dropped from a file manager onto the workbench, turned into the paths the file chooser
// would have returned.
#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <functional>

class QMimeData;
class QWidget;

namespace vorn {

// True when `data` carries at least one local file or folder URL.
bool HasLocalFileUrls(const QMimeData* data);

// The files named by the local URLs, in drop order: a file as it is (when it exists), a folder as
// its files, not those of its subfolders, sorted by name the way a file manager lists them
// (case-insensitive, digit runs by value: clip2 before clip10). Hidden files in a folder are left
// out, since they are clutter or other programs' (and this one's) temporary files; a hidden file
// dropped by itself is taken. Remote URLs and missing paths are skipped.
QStringList LocalFilesOf(const QList<QUrl>& urls);

// Takes drops of local files on `target` (a view's viewport), always as a copy: accepting a move
// would let the file manager delete the sources. Refused while a question or chooser other than
// `window` waits for an answer. `dropped` is told the URLs.
class FileDropFilter : public QObject {
public:
    FileDropFilter(QWidget* target, const QWidget* window, std::function<void(const QList<QUrl>&)> dropped);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const QWidget* m_window;
    std::function<void(const QList<QUrl>&)> m_dropped;
};

}  // namespace vorn
