// An open file, by handle, with UTF-8 paths on every system. Reads and writes retry where the
// system was interrupted; every failure is an errno value (platform/error.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_info.h"

namespace vorn::platform {

class File {
public:
    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool IsOpen() const { return m_handle != kNone; }
    // Closes the file; 0, or the error the system reports for writes it had kept back.
    int Close();

    int Info(FileInfo& info) const;
    // Up to `size` bytes from the current position: the count (0 at the end), or -errno.
    int64_t Read(void* buffer, size_t size);
    // Up to `size` bytes from `offset`, the current position left alone: the count, or -errno.
    int64_t ReadAt(void* buffer, size_t size, int64_t offset);
    // All of `size` bytes at the current position. 0, or an errno value.
    int Write(const void* data, size_t size);

    // A hint for the system's read-ahead; no effect where it has none.
    void AdviseSequential();
    // Starts writing the data back to the disk without waiting, so that a later FlushData finds
    // little left to do; no effect where the system offers no such call.
    void StartWriteBack();
    // Waits until the file's data is on stable storage. 0, or an errno value.
    int FlushData();
    // Waits until everything written to the file's file system is on stable storage, at the
    // cost of one flush of the disk for any number of files; where the system has no such call,
    // this file's own data and metadata. 0, or an errno value.
    int FlushFileSystem();
    // Whether FlushFileSystem puts every file of the file system on stable storage, not only
    // this one's own data.
    static bool FlushFileSystemCoversEveryFile();
    // Reports a failed write-back of this file (as closing does on network file systems) while
    // the file stays open. 0, or an errno value.
    int CheckWriteBack();

    // A lock of the whole file held by this open file and every copy of it, seen by every
    // process, and by other machines where a shared folder's lock service passes it on. False
    // with `error` set: EAGAIN or EACCES while another holds a conflicting lock, other values
    // where the file system keeps no locks.
    bool TryLock(bool exclusive, int& error);

    // Small named values kept with the file (extended attributes; alternate data streams on
    // Windows). 0, or an errno value: ENODATA when the file has no such value, ENOTSUP where the
    // file system keeps none, ERANGE when the value is larger than `maxBytes`.
    int SetAttribute(const char* name, std::string_view value);
    int GetAttribute(const char* name, std::string& value, size_t maxBytes = 4096) const;
    int RemoveAttribute(const char* name);

private:
    friend struct FileAccess;
    static constexpr intptr_t kNone = -1;
    explicit File(intptr_t handle) : m_handle(handle) {}
    intptr_t m_handle = kNone;  // a descriptor, or a Windows HANDLE
};

// Opens `path` for reading without waiting on a FIFO or device (the caller checks the kind
// through Info before reading; only a regular file reads as it would opened plainly) and, when
// `followLinks` is false, refuses a final symbolic link with ELOOP. 0, or an errno value.
int OpenForReading(const std::string& path, File& file, bool followLinks = true);
// Opens `path` for reading as a stream: a FIFO's opening waits for its writer, as the shell's does.
// 0, or an errno value.
int OpenStreamForReading(const std::string& path, File& file);
// Creates `path` for writing, failing with EEXIST when anything holds the name. 0, or an errno value.
int CreateNewFile(const std::string& path, File& file);
// Creates a file without a name in `folder` for writing: it is freed by the system when closed
// unless LinkUnnamedFile names it first, so a process that is killed leaves nothing behind.
// ENOTSUP where the system or the file system has no such files; else 0, or an errno value.
int CreateUnnamedFile(const std::string& folder, File& file);
// Gives a file of CreateUnnamedFile the name `path` in its folder, failing with EEXIST when
// anything holds the name. 0, or an errno value.
int LinkUnnamedFile(File& file, const std::string& path);
// Opens `path` for writing from its start, emptied, creating it when missing. 0, or an errno value.
int OpenForRewriting(const std::string& path, File& file);
// The process's standard input, as a handle of its own: closing it leaves the process's open.
File StandardInput();

// Whether another program has the file open for writing: on Linux asked through a read lease,
// which the kernel refuses while the file is open for writing anywhere on this machine (it needs
// the file's owner or CAP_LEASE and a local file system); on Windows through the sharing modes.
enum class OpenForWriting { No, Yes, Unknown };
OpenForWriting IsOpenForWriting(const std::string& path);

}  // namespace vorn::platform
