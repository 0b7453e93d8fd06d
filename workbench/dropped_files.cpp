/*
 * Accepts drags of local files onto a widget and turns dropped URLs into file paths. An event
 * filter judges each drag event and, on a drop, passes the raw URLs to a callback. Expanding them
 * is a separate step, which replaces a folder by the files directly inside it, sorted so that
 * numbers in names count by value.
 */
#include "workbench/dropped_files.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QWidget>

#include <algorithm>

namespace vorn {

namespace {

bool IsDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Case-insensitive, runs of ASCII digits by value, everything else by code point: the same order
// whatever the user's locale. Names equal in that order fall back to the plain comparison.
bool NameLess(const QString& a, const QString& b) {
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            qsizetype endA = i, endB = j;
            while (endA < a.size() && IsDigit(a[endA])) ++endA;
            while (endB < b.size() && IsDigit(b[endB])) ++endB;
            // Without leading zeros, a longer run is the larger number; equal lengths compare
            // digit by digit.
            QStringView runA = QStringView(a).sliced(i, endA - i);
            QStringView runB = QStringView(b).sliced(j, endB - j);
            while (runA.size() > 1 && runA.front() == u'0') runA = runA.sliced(1);
            while (runB.size() > 1 && runB.front() == u'0') runB = runB.sliced(1);
            // For "img2" and "img10" the runs are "2" and "10": the shorter is smaller, so img2
            // comes first. No number is ever built, so a run of any length cannot overflow.
            if (runA.size() != runB.size()) return runA.size() < runB.size();
            if (const int order = runA.compare(runB); order != 0) return order < 0;
            i = endA;
            j = endB;
            continue;
        }
        const char16_t ca = a[i].toCaseFolded().unicode(), cb = b[j].toCaseFolded().unicode();
        if (ca != cb) return ca < cb;
        ++i;
        ++j;
    }
    // One name has run out, and the one with less left goes first. "a01" and "a1" both end here
    // with nothing left, so the plain comparison decides and puts "a01" first.
    if ((a.size() - i) != (b.size() - j)) return (a.size() - i) < (b.size() - j);
    return a < b;
}

QStringList FilesInFolder(const QString& folder) {
    const QDir dir(folder);
    // Subfolders are not entered, and hidden files are left out because QDir::Hidden is not asked
    // for.
    QStringList names = dir.entryList(QDir::Files, QDir::Unsorted);
    std::sort(names.begin(), names.end(), NameLess);
    QStringList paths;
    paths.reserve(names.size());
    for (const QString& name : names) paths << dir.filePath(name);
    return paths;
}

}  // namespace

bool HasLocalFileUrls(const QMimeData* data) {
    if (!data || !data->hasUrls()) return false;
    const QList<QUrl> urls = data->urls();
    return std::any_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
}

QStringList LocalFilesOf(const QList<QUrl>& urls) {
    QStringList files;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) continue;
        const QString path = QDir::cleanPath(url.toLocalFile());
        const QFileInfo info(path);
        // A path that is neither a folder nor a file, such as one deleted meanwhile, is passed
        // over.
        if (info.isDir()) files << FilesInFolder(path);
        else if (info.isFile()) files << path;
    }
    return files;
}

FileDropFilter::FileDropFilter(QWidget* target, const QWidget* window,
                               std::function<void(const QList<QUrl>&)> dropped)
    : QObject(target), m_window(window), m_dropped(std::move(dropped)) {
    target->setAcceptDrops(true);
    target->installEventFilter(this);
}

bool FileDropFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::DragEnter && event->type() != QEvent::DragMove &&
        event->type() != QEvent::Drop) {
        return QObject::eventFilter(watched, event);
    }
    // Drag enter and drag move events derive from QDropEvent, so the cast holds for all three
    // types.
    auto* drop = static_cast<QDropEvent*>(event);
    const QWidget* modal = QApplication::activeModalWidget();
    if (!HasLocalFileUrls(drop->mimeData()) || !(drop->possibleActions() & Qt::CopyAction) ||
        (modal && modal != m_window)) {
        // Returning true keeps the refused event from the target's own handlers.
        drop->ignore();
        return true;
    }
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    if (event->type() == QEvent::Drop) m_dropped(drop->mimeData()->urls());
    return true;
}

}  // namespace vorn
