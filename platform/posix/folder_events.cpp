/*
 * Reports changes in followed folders through one inotify descriptor, and lets another thread end
 * the wait through a pipe. Open comes first, then Follow gives each folder a watch number, which
 * the events from Wait carry. Wait polls the descriptor and the waker's pipe together and appends
 * translated events to the caller's list. A wake stays pending until Drain empties the pipe.
 */
#include "platform/folder_events.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

namespace vorn::platform {

namespace {

// IN_ONLYDIR refuses a path that is no folder, and IN_EXCL_UNLINK stops events for files already
// unlinked from it. Unmount, overflow and the end of a watch are reported unasked, so they appear
// only in the table below.
constexpr uint32_t kWatched = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_MODIFY | IN_CREATE | IN_DELETE |
                              IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

uint32_t ToFlags(uint32_t mask) {
    struct Pair {
        uint32_t mask;
        uint32_t flag;
    };
    static constexpr Pair kPairs[] = {
        {IN_CREATE, kCreated},           {IN_MODIFY, kModified},       {IN_CLOSE_WRITE, kClosedAfterWrite},
        {IN_ATTRIB, kAttributesChanged}, {IN_MOVED_TO, kMovedIn},      {IN_MOVED_FROM, kMovedOut},
        {IN_DELETE, kDeleted},           {IN_DELETE_SELF, kFolderDeleted}, {IN_MOVE_SELF, kFolderMoved},
        {IN_UNMOUNT, kUnmounted},       {IN_IGNORED, kWatchEnded},    {IN_Q_OVERFLOW, kOverflow},
        {IN_ISDIR, kIsFolder},
    };
    uint32_t flags = 0;
    for (const Pair& pair : kPairs) {
        // One event may carry several bits: IN_CREATE with IN_ISDIR becomes kCreated | kIsFolder.
        if (mask & pair.mask) flags |= pair.flag;
    }
    return flags;
}

}  // namespace

struct Waker::State {
    int pipe[2] = {-1, -1};
};

Waker::Waker() : m_state(std::make_unique<State>()) {
    // Non-blocking at both ends: Wake can't hang on a full pipe, and Drain stops once the pipe is
    // empty.
    if (::pipe2(m_state->pipe, O_NONBLOCK | O_CLOEXEC) != 0) m_error = errno;
}

Waker::~Waker() {
    // The ends stay at -1 if the pipe couldn't be made.
    for (const int fd : m_state->pipe) {
        if (fd >= 0) ::close(fd);
    }
}

void Waker::Wake() {
    const char byte = 1;
    (void)!::write(m_state->pipe[1], &byte, 1);  // a full pipe has woken the reader already
}

void Waker::Drain() {
    char drain[64];
    // Takes many wakes at once, since each one left a byte.
    while (::read(m_state->pipe[0], drain, sizeof drain) > 0) {}
}

struct FolderEvents::State {
    int fd = -1;
};

FolderEvents::FolderEvents() : m_state(std::make_unique<State>()) {}

FolderEvents::~FolderEvents() {
    if (m_state->fd >= 0) ::close(m_state->fd);
}

bool FolderEventsTellClose() { return true; }

int FolderEvents::Open() {
    m_state->fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    return m_state->fd >= 0 ? 0 : errno;
}

bool FolderEvents::IsOpen() const { return m_state->fd >= 0; }

int FolderEvents::Follow(const std::string& folder) {
    const int watch = ::inotify_add_watch(m_state->fd, folder.c_str(), kWatched);
    // Negated, so that one return value holds either a watch number or an error.
    return watch >= 0 ? watch : -errno;
}

void FolderEvents::Unfollow(int watch) { ::inotify_rm_watch(m_state->fd, watch); }

int FolderEvents::Wait(int timeoutMs, Waker* waker, std::vector<FolderEvent>& events) {
    pollfd fds[2];
    nfds_t count = 0;
    // The inotify descriptor, if open, comes first, which the check of fds[0] below relies on.
    if (m_state->fd >= 0) fds[count++] = {m_state->fd, POLLIN, 0};
    if (waker && waker->m_state->pipe[0] >= 0) fds[count++] = {waker->m_state->pipe[0], POLLIN, 0};
    const int ready = ::poll(fds, count, timeoutMs);
    // A signal that interrupts the wait looks like a timeout: 0 and no new events.
    if (ready < 0) return errno == EINTR ? 0 : errno;
    // After a wake alone there is nothing to read, and the byte is left for Drain.
    if (ready == 0 || m_state->fd < 0 || !(fds[0].revents & POLLIN)) return 0;
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t length = ::read(m_state->fd, buffer, sizeof buffer);
        if (length < 0 && errno == EINTR) continue;
        // The descriptor doesn't block, so an emptied queue ends the loop here.
        if (length <= 0) break;
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            events.push_back({event->wd, ToFlags(event->mask), event->len ? std::string(event->name) : std::string()});
            // The length includes the zero bytes that pad the name, so it gives the step while the
            // name itself ends at the first zero. A 16-byte header with a length of 16 puts the
            // next event 32 bytes on.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return 0;
}

}  // namespace vorn::platform
