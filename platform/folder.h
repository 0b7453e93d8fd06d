// Names in folders: listing, renaming, removing, and making a folder's names durable.
#pragma once

#include <functional>
#include <string>

#include "platform/file_info.h"

namespace vorn::platform {

struct FolderEntry {
    std::string name;
    // The kind as the listing tells it without a look at the file; Other when it does not tell.
    FileKind kind;
    bool kindKnown;
    uint64_t inode;  // the file number, or 0 when the listing does not tell
};

// Calls `visit` for every name in `folder` but "." and "..", in the system's order; `visit`
// returns false to stop. 0, or an errno value of opening the folder.
int ListFolder(const std::string& folder, const std::function<bool(const FolderEntry&)>& visit);
// Whether the folder's names can be listed and its files reached. 0, or an errno value.
int CheckFolderReadable(const std::string& folder);

// Renames `from` to `to`, replacing a file there in one step. 0, or an errno value.
int RenameReplacing(const std::string& from, const std::string& to);
// Renames `from` to `to` only while nothing holds the name `to`, in one step, so that of two
// writers racing for one name the second learns it (EEXIST). 0, or an errno value.
int RenameWithoutReplacing(const std::string& from, const std::string& to);
// Swaps the files that `a` and `b` name, in one step: each name then holds the other's file.
// ENOTSUP where the system or the file system has no such rename (Windows, NFS); else 0, or an
// errno value (ENOENT when either name holds nothing).
int ExchangeNames(const std::string& a, const std::string& b);
// Removes the name of a file (not a folder). 0, or an errno value.
int RemoveFile(const std::string& path);
// Makes the names in `folder` (renames into it) survive a power cut. 0, or an errno value; a
// file system, or a system, that has nothing to flush for a folder counts as done.
int SyncFolder(const std::string& folder);

// The value `name` kept with the file `path` itself (a symbolic link is not followed), as
// File::GetAttribute.
int GetAttributeOf(const std::string& path, const char* name, std::string& value, size_t maxBytes = 4096);

// Whether `name` matches the shell pattern `pattern` (*, ? and [...]) as a whole.
bool MatchesPattern(const std::string& pattern, const std::string& name);

}  // namespace vorn::platform
