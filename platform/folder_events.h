// Events of followed folders (inotify; ReadDirectoryChangesW on Windows) and a waker that ends a
// wait for them from a stop handler.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vorn::platform {

// What happened, as flags; a name in a followed folder unless said otherwise.
enum FolderEventFlag : uint32_t {
    kCreated = 1u << 0,
    kModified = 1u << 1,          // content written
    kClosedAfterWrite = 1u << 2,  // a writer closed it
    kAttributesChanged = 1u << 3,
    kMovedIn = 1u << 4,
    kMovedOut = 1u << 5,
    kDeleted = 1u << 6,
    kFolderDeleted = 1u << 7,     // the followed folder itself was removed
    kFolderMoved = 1u << 8,       // the followed folder itself was moved away
    kUnmounted = 1u << 9,         // the followed folder's file system was unmounted
    kWatchEnded = 1u << 10,       // the system stopped following the folder
    kOverflow = 1u << 11,         // events were lost: look at every folder again
    kIsFolder = 1u << 12,         // the name is a folder
};

struct FolderEvent {
    int watch;  // as Follow returned it; -1 with kOverflow
    uint32_t flags;
    std::string name;
};

// Whether kClosedAfterWrite comes at all. Windows tells no close: there a file written in place
// is done once it stays unchanged and no one holds it open for writing (IsOpenForWriting).
bool FolderEventsTellClose();

// Ends a FolderEvents::Wait early. Wake may be called from a stop handler.
class Waker {
public:
    Waker();
    ~Waker();
    Waker(const Waker&) = delete;
    Waker& operator=(const Waker&) = delete;
    // 0, or an errno value of setting it up.
    int Error() const { return m_error; }
    void Wake();
    // Takes back the wakes so far.
    void Drain();
    struct State;

private:
    friend class FolderEvents;
    std::unique_ptr<State> m_state;
    int m_error = 0;
};

class FolderEvents {
public:
    FolderEvents();
    ~FolderEvents();
    FolderEvents(const FolderEvents&) = delete;
    FolderEvents& operator=(const FolderEvents&) = delete;
    // 0, or an errno value.
    int Open();
    bool IsOpen() const;
    // Follows the names in `folder` (not below it). Its watch (>= 0), or -errno: ENOSPC when the
    // system's limit of followed folders is reached.
    int Follow(const std::string& folder);
    void Unfollow(int watch);
    // Waits up to `timeoutMs` (negative: no limit) for events or a wake, and appends the events
    // that arrived. 0 (also on a timeout or a wake), or an errno value.
    int Wait(int timeoutMs, Waker* waker, std::vector<FolderEvent>& events);
    struct State;

private:
    std::unique_ptr<State> m_state;
};

}  // namespace vorn::platform
