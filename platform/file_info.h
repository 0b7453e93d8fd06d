// What the system tells about a file by its name or its open handle: its kind, which file it is
// (device and file number, the same for every name of one file) and which version of its
// content (size and times). Times are nanoseconds since 1970 on every system; Windows keeps
// them in steps of 100 ns.
#pragma once

#include <cstdint>
#include <string>

namespace vorn::platform {

enum class FileKind : uint8_t { Regular, Folder, Link, Other };

struct FileInfo {
    FileKind kind = FileKind::Other;
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t inodeHigh = 0;  // the upper half of a 128-bit file ID (Windows' ReFS); 0 elsewhere
    int64_t size = 0;
    int64_t modifiedNs = 0;
    int64_t changedNs = 0;  // the last change of content or metadata
    uint64_t links = 1;
    bool IsRegular() const { return kind == FileKind::Regular; }
    bool IsFolder() const { return kind == FileKind::Folder; }
    bool SameFileAs(const FileInfo& other) const {
        return device == other.device && inode == other.inode && inodeHigh == other.inodeHigh;
    }
};

// The file `path` names, through a symbolic link. 0, or an errno value (ENOENT when nothing is there).
int InfoOf(const std::string& path, FileInfo& info);
// The same without following a final symbolic link, which then reads as FileKind::Link.
int LinkInfoOf(const std::string& path, FileInfo& info);

}  // namespace vorn::platform
