#include "cli/folder_watch.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "cli/watch_names.h"

namespace vorn::cli {

namespace {

constexpr uint32_t kFolderEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_MODIFY | IN_CREATE | IN_DELETE |
                                   IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

// How soon a file a writer held open is asked about again.
constexpr auto kOpenRecheck = std::chrono::milliseconds(500);

bool HasPrefix(const std::string& path, const std::string& prefix) {
    return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
}

// Gone, or no folder any more: its parent's events tell the rest.
bool IsGone(int error) { return error == ENOENT || error == ENOTDIR; }

}  // namespace

OpenForWriting IsOpenForWriting(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return errno == EWOULDBLOCK ? OpenForWriting::Yes : OpenForWriting::Unknown;
    OpenForWriting answer = OpenForWriting::No;
    // Released at once: a writer opening the file meanwhile waits only that long.
    if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
    } else {
        answer = errno == EAGAIN ? OpenForWriting::Yes : OpenForWriting::Unknown;
    }
    ::close(fd);
    return answer;
}

FolderWatch::FolderWatch(WatchSettings settings) : m_settings(std::move(settings)) {}

FolderWatch::~FolderWatch() {
    if (m_fd >= 0) ::close(m_fd);
}

bool FolderWatch::Fail(std::string error) {
    if (m_error.empty()) m_error = std::move(error);
    return false;
}

bool FolderWatch::Start() {
    for (const auto& root : m_settings.roots) {
        struct stat info {};
        if (::stat(root.c_str(), &info) != 0) return Fail("cannot watch " + root + ": " + std::strerror(errno));
        if (!S_ISDIR(info.st_mode)) return Fail("cannot watch " + root + ": not a folder");
        m_rootIds.emplace_back(info.st_dev, info.st_ino);
    }
    if (m_settings.poll.count() == 0) {
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd < 0) return Fail(std::string("cannot watch folders: ") + std::strerror(errno));
    }
    for (size_t i = 0; i < m_settings.roots.size(); ++i) {
        // Followed before it is read, so that nothing written meanwhile is missed.
        if (m_fd >= 0 && !AddFolder(m_settings.roots[i], i)) return false;
        if (!ScanTree(m_settings.roots[i], i, nullptr)) return false;
    }
    m_nextLook = Clock::now() + m_settings.poll;
    return true;
}

bool FolderWatch::AddFolder(const std::string& folder, size_t root) {
    const int wd = ::inotify_add_watch(m_fd, folder.c_str(), kFolderEvents);
    if (wd < 0) {
        const int error = errno;
        if (error == ENOSPC) {
            return Fail("cannot watch " + folder + ": the limit of watched folders is reached "
                        "(sysctl fs.inotify.max_user_watches)");
        }
        if (folder == m_settings.roots[root]) return Fail("cannot watch " + folder + ": " + std::strerror(error));
        if (!IsGone(error)) Unreadable(folder, error);
        return true;
    }
    m_folders[wd] = {folder, root};
    m_watchOf[folder] = wd;
    return true;
}

bool FolderWatch::Follow(const std::string& folder, size_t root) {
    if (m_fd >= 0) {
        if (!AddFolder(folder, root)) return false;
        // Not followed (unreadable, or gone again): a change of its mode or its return tells.
        if (m_watchOf.count(folder) == 0) return true;
    }
    // Followed first, then read: files written into it meanwhile are found either way.
    return ScanTree(folder, root, nullptr);
}

bool FolderWatch::IsExcluded(const std::string& folder, const struct stat& info) const {
    if (info.st_dev == m_settings.excludedDevice && info.st_ino == m_settings.excludedInode) return true;
    const auto& paths = m_settings.excludedPaths;
    return std::find(paths.begin(), paths.end(), folder) != paths.end();
}

void FolderWatch::Unreadable(const std::string& folder, int error) {
    if (m_unreadable.insert(folder).second && m_settings.folderProblem) m_settings.folderProblem(folder, error);
}

void FolderWatch::Readable(const std::string& folder) {
    if (m_unreadable.erase(folder) > 0 && m_settings.folderProblem) m_settings.folderProblem(folder, 0);
}

void FolderWatch::DropFolder(const std::string& folder) {
    const std::string prefix = folder + "/";
    for (auto it = m_unreadable.begin(); it != m_unreadable.end();) {
        it = (*it == folder || HasPrefix(*it, prefix)) ? m_unreadable.erase(it) : std::next(it);
    }
    for (auto it = m_watchOf.begin(); it != m_watchOf.end();) {
        if (it->first == folder || HasPrefix(it->first, prefix)) {
            ::inotify_rm_watch(m_fd, it->second);
            m_folders.erase(it->second);
            it = m_watchOf.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = m_pending.begin(); it != m_pending.end();) it = HasPrefix(it->first, prefix) ? m_pending.erase(it) : std::next(it);
    for (auto it = m_finished.begin(); it != m_finished.end();) it = HasPrefix(it->first, prefix) ? m_finished.erase(it) : std::next(it);
}

bool FolderWatch::ScanTree(const std::string& folder, size_t root, std::unordered_set<std::string>* seen) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        const int error = errno;
        if (folder == m_settings.roots[root]) return Fail("cannot read the watched folder " + folder + ": " + std::strerror(error));
        if (!IsGone(error)) Unreadable(folder, error);
        return true;
    }
    Readable(folder);
    std::vector<std::string> subfolders;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = folder + "/" + name;
        unsigned char type = entry->d_type;
        struct stat info {};
        if (type == DT_UNKNOWN || type == DT_DIR) {
            if (::lstat(path.c_str(), &info) != 0) continue;
            type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (type == DT_DIR) {
            if (m_settings.recursive && name.front() != '.' && !IsExcluded(path, info)) subfolders.push_back(path);
        } else if (type == DT_REG && !IsNeverTakenName(name) && (!m_settings.accept || m_settings.accept(name))) {
            if (seen) seen->insert(path);
            Observe(path, root, 0);
        }
    }
    ::closedir(dir);
    for (const auto& sub : subfolders) {
        if (m_fd >= 0) {
            if (!AddFolder(sub, root)) return false;
            if (m_watchOf.count(sub) == 0) continue;
        }
        if (!ScanTree(sub, root, seen)) return false;
    }
    return true;
}

void FolderWatch::Observe(const std::string& path, size_t root, uint32_t mask) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        m_pending.erase(path);
        m_finished.erase(path);
        return;
    }
    if (m_taken.count(path) > 0) return;
    const InputState state = InputStateOf(info);
    if (const auto done = m_finished.find(path); done != m_finished.end()) {
        if (done->second.state == state) return;  // as it was dealt with
        m_finished.erase(done);
    }
    const auto now = Clock::now();
    const bool closed = (mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) != 0;
    auto [entry, added] = m_pending.try_emplace(path, Pending{root, state, now, false});
    Pending& pending = entry->second;
    if (mask & IN_MODIFY) pending.writing = true;
    if (closed) pending.writing = false;
    if (!added && (mask != 0 || !(pending.seen == state))) pending.seen = state, pending.since = now;
}

bool FolderWatch::RootsStillThere() {
    for (size_t i = 0; i < m_settings.roots.size(); ++i) {
        struct stat info {};
        const std::string& root = m_settings.roots[i];
        if (::stat(root.c_str(), &info) != 0) {
            return Fail("the watched folder " + root + " is gone (" + std::strerror(errno) + ")");
        }
        if (info.st_dev != m_rootIds[i].first || info.st_ino != m_rootIds[i].second) {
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
    for (auto it = m_pending.begin(); it != m_pending.end();) it = seen.count(it->first) ? std::next(it) : m_pending.erase(it);
    for (auto it = m_finished.begin(); it != m_finished.end();) it = seen.count(it->first) ? std::next(it) : m_finished.erase(it);
    return true;
}

bool FolderWatch::Handle(const WatchEvent& event) {
    if (event.mask & IN_Q_OVERFLOW) return Rescan();
    const auto folderIt = m_folders.find(event.wd);
    if (folderIt == m_folders.end()) return true;  // a folder dropped meanwhile
    const Folder folder = folderIt->second;
    if (event.name.empty()) {
        if (folder.path == m_settings.roots[folder.root]) {
            if (event.mask & IN_UNMOUNT) return Fail("the file system of the watched folder " + folder.path + " was unmounted");
            if (event.mask & IN_MOVE_SELF) return Fail("the watched folder " + folder.path + " was moved away");
            if (event.mask & (IN_DELETE_SELF | IN_IGNORED)) return Fail("the watched folder " + folder.path + " was removed");
        } else if (event.mask & IN_IGNORED) {
            m_folders.erase(event.wd);
            if (const auto it = m_watchOf.find(folder.path); it != m_watchOf.end() && it->second == event.wd) m_watchOf.erase(it);
        }
        return true;
    }
    const std::string path = folder.path + "/" + event.name;
    if (event.mask & IN_ISDIR) {
        if (event.mask & (IN_MOVED_FROM | IN_DELETE)) {
            DropFolder(path);
        } else if (((event.mask & (IN_CREATE | IN_MOVED_TO)) || ((event.mask & IN_ATTRIB) && m_watchOf.count(path) == 0)) &&
                   m_settings.recursive && event.name.front() != '.') {
            // New (also in place of a followed one), or one not followed whose mode changed.
            struct stat info {};
            if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || IsExcluded(path, info)) return true;
            return Follow(path, folder.root);
        }
        return true;
    }
    if (IsNeverTakenName(event.name) || (m_settings.accept && !m_settings.accept(event.name))) return true;
    if (event.mask & (IN_DELETE | IN_MOVED_FROM)) {
        m_pending.erase(path);
        m_finished.erase(path);
        return true;
    }
    Observe(path, folder.root, event.mask);
    return true;
}

bool FolderWatch::ReadEvents() {
    alignas(inotify_event) char buffer[64 * 1024];
    std::vector<WatchEvent> events;
    for (;;) {
        const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
        if (length < 0 && errno == EINTR) continue;
        if (length <= 0) break;
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            events.push_back({event->wd, event->mask, event->len ? std::string(event->name) : std::string()});
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    if (m_filter) m_filter(events);
    for (const auto& event : events) {
        if (!Handle(event)) return false;
    }
    return true;
}

bool FolderWatch::Step(int wakeFd, std::chrono::milliseconds longest) {
    auto now = Clock::now();
    std::optional<Clock::time_point> due;
    for (const auto& [path, pending] : m_pending) {
        if (!pending.writing && (!due || pending.Due(m_settings.settle) < *due)) due = pending.Due(m_settings.settle);
    }
    if (m_settings.poll.count() > 0 && (!due || m_nextLook < *due)) due = m_nextLook;
    if (longest.count() >= 0 && (!due || now + longest < *due)) due = now + longest;
    int timeout = -1;
    if (due) {
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - now).count();
        timeout = static_cast<int>(std::clamp<int64_t>(wait, 0, 24 * 3600 * 1000));
    }
    pollfd fds[2];
    nfds_t count = 0;
    if (m_fd >= 0) fds[count++] = {m_fd, POLLIN, 0};
    if (wakeFd >= 0) fds[count++] = {wakeFd, POLLIN, 0};
    const int ready = ::poll(fds, count, timeout);
    if (ready < 0 && errno != EINTR) return Fail(std::string("cannot wait for events: ") + std::strerror(errno));
    if (ready > 0 && m_fd >= 0 && (fds[0].revents & POLLIN) && !ReadEvents()) return false;
    if (m_settings.poll.count() > 0 && Clock::now() >= m_nextLook) {
        if (!RootsStillThere() || !Rescan()) return false;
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
        struct stat info {};
        if (::lstat(it->first.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            it = m_pending.erase(it);
            continue;
        }
        if (const InputState state = InputStateOf(info); !(state == pending.seen)) {
            pending.seen = state, pending.since = now;
            ++it;
            continue;
        }
        // Unchanged is not closed: a writer may keep it open and add more later.
        if (IsOpenForWriting(it->first) == OpenForWriting::Yes) {
            pending.notBefore = now + kOpenRecheck;
            ++it;
            continue;
        }
        settled.push_back({it->first, pending.root, pending.seen, InputVersion::Of(info)});
        m_taken.insert(it->first);
        it = m_pending.erase(it);
    }
    std::sort(settled.begin(), settled.end(), [](const SettledFile& a, const SettledFile& b) { return a.path < b.path; });
    return settled;
}

void FolderWatch::Finished(const std::string& path, size_t root, const InputState& state) {
    m_taken.erase(path);
    m_finished[path] = {root, state};
}

void FolderWatch::RetryAfter(const std::string& path, size_t root, std::chrono::milliseconds delay) {
    m_taken.erase(path);
    m_finished.erase(path);
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
    const auto now = Clock::now();
    m_pending[path] = Pending{root, InputStateOf(info), now, false, now + delay};
}

void FolderWatch::Retake(const std::string& path, size_t root) {
    m_taken.erase(path);
    m_finished.erase(path);
    Observe(path, root, 0);
}

}  // namespace vorn::cli
