/*
 * Finds files below the root folders and hands them out once they have stopped changing. Start
 * checks and reads the roots; then the caller repeats Step, which waits for events or the next
 * poll, and TakeSettled, which returns the files that are ready. A path moves from m_pending to
 * m_taken and stays there until the caller reports it through Finished, RetryAfter or Retake.
 * m_finished keeps the state in which a file was dealt with, so that it is not offered again
 * unchanged. When Start or Step returns false, m_error holds the reason.
 */
#include "cli/folder_watch.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "cli/watch_names.h"
#include "platform/error.h"
#include "platform/folder.h"

namespace vorn::cli {

namespace {

// How soon a file a writer held open is asked about again.
constexpr auto kOpenRecheck = std::chrono::milliseconds(500);

// Callers pass the prefix with its closing slash, so "/in/a/" matches "/in/a/x" but not
// "/in/ab/x". The folder itself does not match.
bool HasPrefix(const std::string& path, const std::string& prefix) {
    return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
}

// Gone, or no folder any more: its parent's events tell the rest.
bool IsGone(int error) { return error == ENOENT || error == ENOTDIR; }

}  // namespace

FolderWatch::FolderWatch(WatchSettings settings) : m_settings(std::move(settings)) {}

FolderWatch::~FolderWatch() = default;

// Keeps the first error, which is nearest to the cause, and returns false so that a caller can
// fail in one statement.
bool FolderWatch::Fail(std::string error) {
    if (m_error.empty()) m_error = std::move(error);
    return false;
}

bool FolderWatch::Start() {
    for (const auto& root : m_settings.roots) {
        platform::FileInfo info;
        if (const int error = platform::InfoOf(root, info); error != 0) {
            return Fail("cannot watch " + root + ": " + platform::ErrorText(error));
        }
        if (!info.IsFolder()) return Fail("cannot watch " + root + ": not a folder");
        // Kept in the order of the roots: RootsStillThere compares by the same index.
        m_rootIds.push_back(info);
    }
    // Events and polling exclude each other. With a poll interval m_events stays closed, and the
    // IsOpen tests elsewhere then skip all following of folders.
    if (m_settings.poll.count() == 0) {
        if (const int error = m_events.Open(); error != 0) {
            return Fail("cannot watch folders: " + platform::ErrorText(error));
        }
    }
    for (size_t i = 0; i < m_settings.roots.size(); ++i) {
        // Followed before it is read, so that nothing written meanwhile is missed.
        if (m_events.IsOpen() && !AddFolder(m_settings.roots[i], i)) return false;
        if (!ScanTree(m_settings.roots[i], i, nullptr)) return false;
    }
    m_nextLook = Clock::now() + m_settings.poll;
    return true;
}

// Returns false only for what ends the whole watch: the limit on watched folders, or a root that
// cannot be followed. For another folder it returns true without an entry in m_watchOf, so callers
// look there to learn whether the folder is followed.
bool FolderWatch::AddFolder(const std::string& folder, size_t root) {
    const int wd = m_events.Follow(folder);
    if (wd < 0) {
        const int error = -wd;
        if (error == ENOSPC) {
            return Fail("cannot watch " + folder + ": the limit of watched folders is reached "
                        "(sysctl fs.inotify.max_user_watches)");
        }
        if (folder == m_settings.roots[root]) return Fail("cannot watch " + folder + ": " + platform::ErrorText(error));
        if (!IsGone(error)) Unreadable(folder, error);
        return true;
    }
    // The two maps mirror each other: events arrive by number, while folders are dropped by path.
    // A change to one needs the same change to the other.
    m_folders[wd] = {folder, root};
    m_watchOf[folder] = wd;
    return true;
}

bool FolderWatch::Follow(const std::string& folder, size_t root) {
    if (m_events.IsOpen()) {
        if (!AddFolder(folder, root)) return false;
        // Not followed (unreadable, or gone again): a change of its mode or its return tells.
        if (m_watchOf.count(folder) == 0) return true;
    }
    // Followed first, then read: files written into it meanwhile are found either way.
    return ScanTree(folder, root, nullptr);
}

bool FolderWatch::IsExcluded(const std::string& folder, const platform::FileInfo& info) const {
    const auto& paths = m_settings.excludedPaths;
    if (std::find(paths.begin(), paths.end(), folder) != paths.end()) return true;
    // Asked now, not remembered: once the output folder is replaced, its old number may be
    // given to a new folder below a root (ext4 hands out a freed inode again at once).
    platform::FileInfo excluded;
    // Compared by identity as well as by path, so the output folder is also known under another
    // spelling of its path.
    return !m_settings.excludedFolder.empty() && platform::InfoOf(m_settings.excludedFolder, excluded) == 0 &&
           info.SameFileAs(excluded);
}

void FolderWatch::Unreadable(const std::string& folder, int error) {
    // The set makes sure a folder is reported once, not at every scan, until Readable takes it out
    // and reports error 0.
    if (m_unreadable.insert(folder).second && m_settings.folderProblem) m_settings.folderProblem(folder, error);
}

void FolderWatch::Readable(const std::string& folder) {
    if (m_unreadable.erase(folder) > 0 && m_settings.folderProblem) m_settings.folderProblem(folder, 0);
}

// Forgets a folder that was moved away or deleted, with everything below it. Files in m_taken
// stay, since the caller still has to report them.
void FolderWatch::DropFolder(const std::string& folder) {
    const std::string prefix = folder + "/";
    for (auto it = m_unreadable.begin(); it != m_unreadable.end();) {
        it = (*it == folder || HasPrefix(*it, prefix)) ? m_unreadable.erase(it) : std::next(it);
    }
    for (auto it = m_watchOf.begin(); it != m_watchOf.end();) {
        if (it->first == folder || HasPrefix(it->first, prefix)) {
            // A watch belongs to the folder and not to its path: after a move it would go on
            // reporting files under the old name.
            m_events.Unfollow(it->second);
            m_folders.erase(it->second);
            it = m_watchOf.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = m_pending.begin(); it != m_pending.end();) it = HasPrefix(it->first, prefix) ? m_pending.erase(it) : std::next(it);
    for (auto it = m_finished.begin(); it != m_finished.end();) it = HasPrefix(it->first, prefix) ? m_finished.erase(it) : std::next(it);
}

// Observes the files of one folder, then goes down into its subfolders. Only Rescan passes `seen`,
// to learn afterwards which known paths were not met. A root that cannot be read ends the watch;
// another folder is noted and passed over.
bool FolderWatch::ScanTree(const std::string& folder, size_t root, std::unordered_set<std::string>* seen) {
    std::vector<std::string> subfolders;
    const int listError = platform::ListFolder(folder, [&](const platform::FolderEntry& entry) {
        const std::string& name = entry.name;
        const std::string path = folder + "/" + name;
        platform::FileKind kind = entry.kindKnown ? entry.kind : platform::FileKind::Other;
        platform::FileInfo info;
        // A folder is looked up even when the listing tells its kind, because IsExcluded compares
        // its identity. An entry that cannot be looked up is passed over.
        if (!entry.kindKnown || kind == platform::FileKind::Folder) {
            if (platform::LinkInfoOf(path, info) != 0) return true;
            kind = info.kind;
        }
        if (kind == platform::FileKind::Folder) {
            if (m_settings.recursive && name.front() != '.' && !IsExcluded(path, info)) subfolders.push_back(path);
        } else if (kind == platform::FileKind::Regular && !IsNeverTakenName(name) &&
                   (!m_settings.accept || m_settings.accept(name))) {
            if (seen) seen->insert(path);
            Observe(path, root, 0);
        }
        return true;
    });
    if (listError != 0) {
        if (folder == m_settings.roots[root]) {
            return Fail("cannot read the watched folder " + folder + ": " + platform::ErrorText(listError));
        }
        if (!IsGone(listError)) Unreadable(folder, listError);
        return true;
    }
    Readable(folder);
    for (const auto& sub : subfolders) {
        if (m_events.IsOpen()) {
            if (!AddFolder(sub, root)) return false;
            if (m_watchOf.count(sub) == 0) continue;
        }
        if (!ScanTree(sub, root, seen)) return false;
    }
    return true;
}

// Brings what is known of a path up to date, from an event or, with mask 0, from a scan. A file
// that is gone is forgotten, one in the caller's hands is left alone, one dealt with and unchanged
// is ignored; any other becomes or stays pending.
void FolderWatch::Observe(const std::string& path, size_t root, uint32_t mask) {
    platform::FileInfo info;
    if (platform::LinkInfoOf(path, info) != 0 || !info.IsRegular()) {
        m_pending.erase(path);
        m_finished.erase(path);
        return;
    }
    // A change made while the caller has the file is not noted here; Retake, which observes the
    // path afresh, picks it up.
    if (m_taken.count(path) > 0) return;
    const InputState state = InputStateOf(info);
    if (const auto done = m_finished.find(path); done != m_finished.end()) {
        if (done->second.state == state) return;  // as it was dealt with
        m_finished.erase(done);
    }
    const auto now = Clock::now();
    const bool closed = (mask & (platform::kClosedAfterWrite | platform::kMovedIn)) != 0;
    auto [entry, added] = m_pending.try_emplace(path, Pending{root, state, now, false});
    Pending& pending = entry->second;
    // Set only where the platform reports a close; elsewhere no such event would come to clear it,
    // and the file would be held back.
    if ((mask & platform::kModified) && platform::FolderEventsTellClose()) pending.writing = true;
    if (closed) pending.writing = false;
    // Any event, or a state that differs, starts the settle time again. A scan that finds the file
    // unchanged must not: with polls more frequent than the settle time, the file would never
    // become due.
    if (!added && (mask != 0 || !(pending.seen == state))) pending.seen = state, pending.since = now;
}

bool FolderWatch::RootsStillThere() {
    for (size_t i = 0; i < m_settings.roots.size(); ++i) {
        platform::FileInfo info;
        const std::string& root = m_settings.roots[i];
        if (const int error = platform::InfoOf(root, info); error != 0) {
            return Fail("the watched folder " + root + " is gone (" + platform::ErrorText(error) + ")");
        }
        // After an unmount the path may still exist as the bare mount point. Without this test the
        // scan would find it empty and forget the files it knows.
        if (!info.SameFileAs(m_rootIds[i])) {
            return Fail("the watched folder " + root + " was replaced or its file system unmounted");
        }
    }
    return true;
}

bool FolderWatch::Rescan() {
    // What was lost may have been a close: from now on the settle time alone decides.
    for (auto& [path, pending] : m_pending) pending.writing = false;
    std::unordered_set<std::string> seen;
    for (size_t i = 0; i < m_settings.roots.size(); ++i) {
        if (!ScanTree(m_settings.roots[i], i, &seen)) return false;
    }
    // What the scan did not meet is gone. Forgetting it also in m_finished keeps that map from
    // growing without end.
    for (auto it = m_pending.begin(); it != m_pending.end();) it = seen.count(it->first) ? std::next(it) : m_pending.erase(it);
    for (auto it = m_finished.begin(); it != m_finished.end();) it = seen.count(it->first) ? std::next(it) : m_finished.erase(it);
    return true;
}

bool FolderWatch::Handle(const WatchEvent& event) {
    using namespace platform;
    const uint32_t flags = event.flags;
    // Tested before the lookup, because an overflow concerns the whole queue and not one folder.
    if (flags & kOverflow) return Rescan();
    const auto folderIt = m_folders.find(event.watch);
    if (folderIt == m_folders.end()) return true;  // a folder dropped meanwhile
    // A copy, since the entry may be erased below while the path is still needed.
    const Folder folder = folderIt->second;
    // An event without a name is about the followed folder itself. For a root it can end the
    // watch; for a subfolder the parent's events tell of the move or deletion, and only the maps
    // are tidied here.
    if (event.name.empty()) {
        if (folder.path == m_settings.roots[folder.root]) {
            if (flags & kUnmounted) return Fail("the file system of the watched folder " + folder.path + " was unmounted");
            if (flags & kFolderMoved) return Fail("the watched folder " + folder.path + " was moved away");
            if (flags & (kFolderDeleted | kWatchEnded)) return Fail("the watched folder " + folder.path + " was removed");
        } else if (flags & kWatchEnded) {
            m_folders.erase(event.watch);
            // The path may already be followed again under a new number, when a folder was deleted
            // and made anew. The late end of the old watch must not remove the new entry.
            if (const auto it = m_watchOf.find(folder.path); it != m_watchOf.end() && it->second == event.watch) m_watchOf.erase(it);
        }
        return true;
    }
    const std::string path = folder.path + "/" + event.name;
    if (flags & kIsFolder) {
        if (flags & (kMovedOut | kDeleted)) {
            DropFolder(path);
        } else if (((flags & (kCreated | kMovedIn)) || ((flags & kAttributesChanged) && m_watchOf.count(path) == 0)) &&
                   m_settings.recursive && event.name.front() != '.') {
            // New (also in place of a followed one), or one not followed whose mode changed.
            platform::FileInfo info;
            // The event may be old by now, so the folder is looked up again before it is followed.
            if (LinkInfoOf(path, info) != 0 || !info.IsFolder() || IsExcluded(path, info)) return true;
            return Follow(path, folder.root);
        }
        return true;
    }
    // The same test as in ScanTree, so that events and scans take the same files.
    if (IsNeverTakenName(event.name) || (m_settings.accept && !m_settings.accept(event.name))) return true;
    if (flags & (kDeleted | kMovedOut)) {
        m_pending.erase(path);
        m_finished.erase(path);
        return true;
    }
    Observe(path, folder.root, flags);
    return true;
}

bool FolderWatch::ReadEvents(std::vector<WatchEvent>& events) {
    // The filter, when set, gets the whole batch before the first event is handled.
    if (m_filter) m_filter(events);
    for (const auto& event : events) {
        if (!Handle(event)) return false;
    }
    return true;
}

// Sleeps until the earliest of three times: a pending file falling due, the next poll, or the end
// of `longest`, where a negative value sets no limit. With none of them the timeout stays -1.
bool FolderWatch::Step(platform::Waker* waker, std::chrono::milliseconds longest) {
    auto now = Clock::now();
    std::optional<Clock::time_point> due;
    for (const auto& [path, pending] : m_pending) {
        // A file still being written sets no time, because its close arrives as an event and ends
        // the wait.
        if (!pending.writing && (!due || pending.Due(m_settings.settle) < *due)) due = pending.Due(m_settings.settle);
    }
    if (m_settings.poll.count() > 0 && (!due || m_nextLook < *due)) due = m_nextLook;
    if (longest.count() >= 0 && (!due || now + longest < *due)) due = now + longest;
    int timeout = -1;
    if (due) {
        // Rounded up: with 0.4 ms left, rounding down would give a timeout of 0 and the caller
        // would spin until the file is due.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - now).count();
        // A time already past gives 0. The upper bound of one day, 86,400,000 ms, fits an int.
        timeout = static_cast<int>(std::clamp<int64_t>(wait, 0, 24 * 3600 * 1000));
    }
    std::vector<WatchEvent> events;
    if (const int error = m_events.Wait(timeout, waker, events); error != 0) {
        return Fail("cannot wait for events: " + platform::ErrorText(error));
    }
    if (!events.empty() && !ReadEvents(events)) return false;
    if (m_settings.poll.count() > 0 && Clock::now() >= m_nextLook) {
        if (!RootsStillThere() || !Rescan()) return false;
        // Counted from the end of the scan, so that a scan longer than the interval is not
        // followed at once by another.
        m_nextLook = Clock::now() + m_settings.poll;
    }
    return true;
}

std::vector<SettledFile> FolderWatch::TakeSettled() {
    const auto now = Clock::now();
    std::vector<SettledFile> settled;
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        Pending& pending = it->second;
        if (pending.writing || now < pending.Due(m_settings.settle)) {
            ++it;
            continue;
        }
        // Looked up afresh, since the file may have gone or changed since it was last observed. A
        // changed state starts the settle time again.
        platform::FileInfo info;
        if (platform::LinkInfoOf(it->first, info) != 0 || !info.IsRegular()) {
            it = m_pending.erase(it);
            continue;
        }
        if (const InputState state = InputStateOf(info); !(state == pending.seen)) {
            pending.seen = state, pending.since = now;
            ++it;
            continue;
        }
        // Unchanged is not closed: a writer may keep it open and add more later.
        if (platform::IsOpenForWriting(it->first) == platform::OpenForWriting::Yes) {
            // Asked again after half a second; without this the file would stay due and every Step
            // would return at once.
            pending.notBefore = now + kOpenRecheck;
            ++it;
            continue;
        }
        settled.push_back({it->first, pending.root, pending.seen, InputVersion::Of(info)});
        // From here the caller owes a Finished, RetryAfter or Retake for this path; until then
        // Observe ignores it.
        m_taken.insert(it->first);
        it = m_pending.erase(it);
    }
    std::sort(settled.begin(), settled.end(), [](const SettledFile& a, const SettledFile& b) { return a.path < b.path; });
    return settled;
}

// `state` is the one the caller dealt with, not the present one, so a file that has changed since
// is taken up again when it is next observed.
void FolderWatch::Finished(const std::string& path, size_t root, const InputState& state) {
    m_taken.erase(path);
    m_finished[path] = {root, state};
}

// Puts the file back as pending without going through m_finished, so that it is offered again even
// if unchanged, but not before the delay is over.
void FolderWatch::RetryAfter(const std::string& path, size_t root, std::chrono::milliseconds delay) {
    m_taken.erase(path);
    m_finished.erase(path);
    platform::FileInfo info;
    if (platform::LinkInfoOf(path, info) != 0 || !info.IsRegular()) return;
    const auto now = Clock::now();
    m_pending[path] = Pending{root, InputStateOf(info), now, false, now + delay};
}

void FolderWatch::Retake(const std::string& path, size_t root) {
    // Both entries must go before Observe is called: it returns early for a taken path, and for a
    // finished one in the same state.
    m_taken.erase(path);
    m_finished.erase(path);
    Observe(path, root, 0);
}

}  // namespace vorn::cli
