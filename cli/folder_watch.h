// The folders `vorn-cli watch` follows, and which files in them are complete: closed after
// writing or moved in, then unchanged for the settle time. Follows them with inotify, or by
// looking at them every few seconds where inotify sees nothing (network folders).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cli/source_record.h"
#include "engine/input_version.h"
#include "platform/file.h"
#include "platform/file_info.h"
#include "platform/folder_events.h"

namespace vorn::cli {

struct WatchSettings {
    std::vector<std::string> roots;  // folders, as given
    bool recursive = false;
    std::chrono::milliseconds settle{3000};
    std::chrono::milliseconds poll{0};  // 0: inotify; else a look at every folder this often
    // A folder that is neither followed nor taken from when it lies inside a root (the output
    // folder): the folder `excludedFolder` names at the time it is met (empty for none), so that
    // a folder put in its place is recognised too and one that once was it, or has a number it
    // once had, is not; and by its paths as the watcher spells them below the roots.
    std::string excludedFolder;
    std::vector<std::string> excludedPaths;
    // Whether a file of this name is taken at all (include/exclude patterns); null: every name.
    std::function<bool(const std::string& name)> accept;
    // Told once for each folder below a root that cannot be read (its files are not taken until it
    // can be), with the errno value; `error` 0 tells that it can be read again. May be null.
    std::function<void(const std::string& folder, int error)> folderProblem;
};

struct SettledFile {
    std::string path;
    size_t root;  // index into WatchSettings::roots
    InputState state;  // as it settled
    InputVersion version;  // the same, with the device: what the job must find when it opens it
};


// One event as read: the watch, what happened (platform::FolderEventFlag), the name within the folder.
using WatchEvent = platform::FolderEvent;

class FolderWatch {
public:
    explicit FolderWatch(WatchSettings settings);
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Starts following the roots and finds the files in them already. False with Error() set.
    bool Start();

    // Waits until a file may have settled, a look is due (polling), `waker` (may be null) is
    // woken, events arrive, or `longest` has passed (negative: no limit), and takes the events
    // in. False once a root is gone (Error()).
    bool Step(platform::Waker* waker, std::chrono::milliseconds longest = std::chrono::milliseconds(-1));

    // The files settled now, each handed out once: it is taken again only after Finished and a
    // change, or after Retake.
    std::vector<SettledFile> TakeSettled();
    // The file was dealt with as it was in `state`; taken again only once it differs.
    void Finished(const std::string& path, size_t root, const InputState& state);
    // The file changed while it was read: taken again once it has settled anew.
    void Retake(const std::string& path, size_t root);
    // The file failed for a cause that may pass (a full disk): taken again after `delay`, or once
    // it has settled after a change.
    void RetryAfter(const std::string& path, size_t root, std::chrono::milliseconds delay);

    const std::string& Error() const { return m_error; }
    size_t PendingCount() const { return m_pending.size(); }
    size_t FolderCount() const { return m_folders.size(); }

    // A seam for tests: sees each batch of events as read, before they are handled, and may
    // change it (drop events, put in an overflow).
    void SetEventFilter(std::function<void(std::vector<WatchEvent>&)> filter) { m_filter = std::move(filter); }

private:
    using Clock = std::chrono::steady_clock;
    struct Pending {
        size_t root;
        InputState seen;
        Clock::time_point since;  // of the last change seen
        bool writing = false;     // written to and not closed since
        Clock::time_point notBefore{};  // a writer held it open, or a retry waits
        Clock::time_point Due(std::chrono::milliseconds settle) const { return std::max(since + settle, notBefore); }
    };
    struct Finish {
        size_t root;
        InputState state;
    };
    struct Folder {
        std::string path;
        size_t root;
    };

    bool ScanTree(const std::string& folder, size_t root, std::unordered_set<std::string>* seen);
    bool AddFolder(const std::string& folder, size_t root);
    bool Follow(const std::string& folder, size_t root);
    bool IsExcluded(const std::string& folder, const platform::FileInfo& info) const;
    void Unreadable(const std::string& folder, int error);
    void Readable(const std::string& folder);
    void DropFolder(const std::string& folder);
    void Observe(const std::string& path, size_t root, uint32_t mask);
    bool Rescan();
    bool ReadEvents(std::vector<WatchEvent>& events);
    bool Handle(const WatchEvent& event);
    bool RootsStillThere();
    bool Fail(std::string error);

    WatchSettings m_settings;
    platform::FolderEvents m_events;
    std::vector<platform::FileInfo> m_rootIds;
    std::unordered_map<int, Folder> m_folders;  // watch -> folder
    std::unordered_map<std::string, int> m_watchOf;
    std::unordered_map<std::string, Pending> m_pending;
    std::unordered_map<std::string, Finish> m_finished;
    std::unordered_set<std::string> m_taken;
    std::unordered_set<std::string> m_unreadable;  // folders told as unreadable
    Clock::time_point m_nextLook;
    std::function<void(std::vector<WatchEvent>&)> m_filter;
    std::string m_error;
};

}  // namespace vorn::cli
