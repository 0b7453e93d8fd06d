// Folder events through ReadDirectoryChangesW with completion routines: each followed folder
// keeps one read pending, whose routine runs on the thread that waits (an alertable wait), takes
// the names and asks again. So any number of folders is followed without a thread of our own;
// Follow, Unfollow and Wait must run on one thread.
//
// Windows tells no close of a writer (kClosedAfterWrite never comes), and a move from another
// folder arrives as a creation.
#include "platform/folder_events.h"

#include <cerrno>
#include <cstring>
#include <deque>

#include "platform/windows/system.h"

namespace vorn::platform {

using namespace windows;

struct Waker::State {
    ScopedHandle event;
};

Waker::Waker() : m_state(std::make_unique<State>()) {
    m_state->event.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!m_state->event.Valid()) m_error = LastErrno();
}

Waker::~Waker() = default;

void Waker::Wake() {
    if (m_state->event.Valid()) ::SetEvent(m_state->event.Get());
}

void Waker::Drain() {
    if (m_state->event.Valid()) ::ResetEvent(m_state->event.Get());
}

namespace {

constexpr DWORD kNotifyFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                                FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SIZE |
                                FILE_NOTIFY_CHANGE_LAST_WRITE;
// Over a network the system takes at most 64 KiB at once.
constexpr DWORD kBufferBytes = 64 * 1024;

struct Watch {
    OVERLAPPED overlapped{};  // first, so the routine finds its Watch; hEvent holds the State
    ScopedHandle folder;
    std::wstring path;
    int id = -1;
    bool pending = false;
    bool ended = false;
    alignas(DWORD) unsigned char buffer[kBufferBytes];
};

}  // namespace

struct FolderEvents::State {
    bool open = false;
    std::deque<std::unique_ptr<Watch>> watches;  // by id; a removed one stays as null
    std::vector<FolderEvent> arrived;

    bool Ask(Watch& watch);
    void End(Watch& watch);
    void Take(Watch& watch, DWORD error, DWORD bytes);
    static VOID CALLBACK Done(DWORD error, DWORD bytes, LPOVERLAPPED overlapped);
};

bool FolderEvents::State::Ask(Watch& watch) {
    watch.overlapped = OVERLAPPED{};
    watch.overlapped.hEvent = this;
    watch.pending = ::ReadDirectoryChangesW(watch.folder.Get(), watch.buffer, kBufferBytes, FALSE, kNotifyFilter,
                                            nullptr, &watch.overlapped, &State::Done) != 0;
    return watch.pending;
}

// Windows tells no more than that the folder's handle stopped working: a folder no longer under
// its name counts as removed (whether removed or moved away, the watch cannot tell).
void FolderEvents::State::End(Watch& watch) {
    if (watch.ended) return;
    const bool gone = ::GetFileAttributesW(watch.path.c_str()) == INVALID_FILE_ATTRIBUTES;
    arrived.push_back({watch.id, kWatchEnded | (gone ? kFolderDeleted : 0u), {}});
    watch.ended = true;
}

VOID CALLBACK FolderEvents::State::Done(DWORD error, DWORD bytes, LPOVERLAPPED overlapped) {
    auto* watch = reinterpret_cast<Watch*>(overlapped);
    auto* state = static_cast<State*>(overlapped->hEvent);
    watch->pending = false;
    state->Take(*watch, error, bytes);
}

void FolderEvents::State::Take(Watch& watch, DWORD error, DWORD bytes) {
    if (error == ERROR_OPERATION_ABORTED) return;  // Unfollow
    if (error == ERROR_SUCCESS && bytes == 0) {
        arrived.push_back({-1, kOverflow, {}});  // more than the buffer held
    } else if (error == ERROR_NOTIFY_ENUM_DIR) {
        arrived.push_back({-1, kOverflow, {}});
    } else if (error != ERROR_SUCCESS) {
        End(watch);
        return;
    }
    for (DWORD at = 0; error == ERROR_SUCCESS && at + sizeof(FILE_NOTIFY_INFORMATION) <= bytes;) {
        const auto* notice = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(watch.buffer + at);
        const std::wstring_view name(notice->FileName, notice->FileNameLength / sizeof(wchar_t));
        uint32_t flags = 0;
        switch (notice->Action) {
        case FILE_ACTION_ADDED: flags = kCreated; break;
        case FILE_ACTION_REMOVED: flags = kDeleted; break;
        case FILE_ACTION_MODIFIED: flags = kModified; break;
        case FILE_ACTION_RENAMED_OLD_NAME: flags = kMovedOut; break;
        case FILE_ACTION_RENAMED_NEW_NAME: flags = kMovedIn; break;
        default: break;
        }
        if (flags != 0) {
            if (!(flags & (kDeleted | kMovedOut))) {
                const DWORD attributes = ::GetFileAttributesW((watch.path + L"\\" + std::wstring(name)).c_str());
                if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
                    flags |= kIsFolder;
                }
            }
            arrived.push_back({watch.id, flags, Narrow(name)});
        }
        if (notice->NextEntryOffset == 0) break;
        at += notice->NextEntryOffset;
    }
    if (!Ask(watch)) End(watch);
}

bool FolderEventsTellClose() { return false; }

FolderEvents::FolderEvents() : m_state(std::make_unique<State>()) {}

FolderEvents::~FolderEvents() {
    for (size_t id = 0; id < m_state->watches.size(); ++id) Unfollow(static_cast<int>(id));
}

int FolderEvents::Open() {
    m_state->open = true;
    return 0;
}

bool FolderEvents::IsOpen() const { return m_state->open; }

int FolderEvents::Follow(const std::string& folder) {
    if (!m_state->open) return -EBADF;
    auto watch = std::make_unique<Watch>();
    if (const int error = SystemPath(folder, watch->path); error != 0) return -error;
    watch->folder.Reset(::CreateFileW(watch->path.c_str(), FILE_LIST_DIRECTORY,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr));
    if (!watch->folder.Valid()) return -LastErrno();
    watch->id = static_cast<int>(m_state->watches.size());
    if (!m_state->Ask(*watch)) return -LastErrno();
    m_state->watches.push_back(std::move(watch));
    return m_state->watches.back()->id;
}

void FolderEvents::Unfollow(int id) {
    if (id < 0 || static_cast<size_t>(id) >= m_state->watches.size() || !m_state->watches[id]) return;
    Watch& watch = *m_state->watches[id];
    if (watch.pending) {
        ::CancelIoEx(watch.folder.Get(), &watch.overlapped);
        // The buffer is the system's until the cancelled read's routine has run.
        while (watch.pending) ::SleepEx(INFINITE, TRUE);
    }
    m_state->watches[id].reset();
}

int FolderEvents::Wait(int timeoutMs, Waker* waker, std::vector<FolderEvent>& events) {
    if (!m_state->open) return EBADF;
    if (m_state->arrived.empty()) {
        const DWORD timeout = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
        if (waker && waker->m_state->event.Valid()) {
            ::WaitForSingleObjectEx(waker->m_state->event.Get(), timeout, TRUE);
        } else {
            ::SleepEx(timeout, TRUE);
        }
    }
    if (m_state->arrived.empty()) {
        // Some file systems (wine's among them) end no read when the folder itself goes: a quiet
        // wait looks for each folder.
        for (const auto& watch : m_state->watches) {
            if (watch && !watch->ended && ::GetFileAttributesW(watch->path.c_str()) == INVALID_FILE_ATTRIBUTES) {
                ::CancelIoEx(watch->folder.Get(), &watch->overlapped);
                m_state->End(*watch);
            }
        }
    }
    events.insert(events.end(), m_state->arrived.begin(), m_state->arrived.end());
    m_state->arrived.clear();
    return 0;
}

}  // namespace vorn::platform
