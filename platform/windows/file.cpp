// Files over Win32 handles. Every open shares reading, writing and deleting with other opens
// where it can, so that a reader never keeps a writer from its work or its final rename, as on
// POSIX systems.
#include "platform/file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/windows/system.h"

namespace vorn::platform {

struct FileAccess {
    static File Make(HANDLE handle) { return File(reinterpret_cast<intptr_t>(handle)); }
    static HANDLE Handle(const File& file) { return reinterpret_cast<HANDLE>(file.m_handle); }
};

namespace windows {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// ReadFile and WriteFile take 32-bit counts.
constexpr size_t kLargestTransfer = size_t{1} << 30;

bool IsLinkTag(DWORD tag) { return IsReparseTagNameSurrogate(tag); }

int InfoOfHandle(HANDLE handle, FileInfo& info) {
    info = {};
    const DWORD type = ::GetFileType(handle);
    if (type != FILE_TYPE_DISK) {
        if (type == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR) return LastErrno();
        info.kind = FileKind::Other;
        return 0;
    }
    FILE_BASIC_INFO basic{};
    FILE_STANDARD_INFO standard{};
    if (!::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
        !::GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard)) {
        return LastErrno();
    }
    FILE_ID_INFO id{};
    if (::GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id)) {
        info.device = id.VolumeSerialNumber;
        std::memcpy(&info.inode, id.FileId.Identifier, 8);
        std::memcpy(&info.inodeHigh, id.FileId.Identifier + 8, 8);
    } else {
        // File systems before Windows 8's 128-bit IDs (FAT, older servers).
        BY_HANDLE_FILE_INFORMATION old{};
        if (!::GetFileInformationByHandle(handle, &old)) return LastErrno();
        info.device = old.dwVolumeSerialNumber;
        info.inode = (uint64_t{old.nFileIndexHigh} << 32) | old.nFileIndexLow;
    }
    info.size = standard.EndOfFile.QuadPart;
    info.links = standard.NumberOfLinks;
    info.modifiedNs = NsSince1970(basic.LastWriteTime.QuadPart);
    info.changedNs = NsSince1970(basic.ChangeTime.QuadPart);
    info.kind = standard.Directory ? FileKind::Folder : FileKind::Regular;
    if (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        FILE_ATTRIBUTE_TAG_INFO tag{};
        if (::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) &&
            IsLinkTag(tag.ReparseTag)) {
            info.kind = FileKind::Link;
        }
    }
    return 0;
}

int OpenHandle(const std::string& path, DWORD access, DWORD flags, ScopedHandle& handle) {
    std::wstring wide;
    if (const int error = SystemPath(path, wide); error != 0) return error;
    handle.Reset(::CreateFileW(wide.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr));
    return handle.Valid() ? 0 : LastErrno();
}

// The path of an attribute's stream, `file:name`, found from the open file, so that it follows
// the file through renames. ENOTSUP where the volume keeps no named streams (FAT, and wine,
// whose "streams" would be files of their own beside the file).
int StreamPath(HANDLE handle, const char* name, std::wstring& path) {
    std::wstring wideName;
    if (!name || !*name || std::strpbrk(name, ":\\/") || !Widen(name, wideName)) return EINVAL;
    DWORD flags = 0;
    if (!::GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0)) {
        return LastErrno();
    }
    if (!(flags & FILE_NAMED_STREAMS)) return ENOTSUP;
    std::wstring final(MAX_PATH, L'\0');
    for (;;) {
        const DWORD size = ::GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (size == 0) return LastErrno();
        if (size < final.size()) {
            final.resize(size);
            break;
        }
        final.resize(size);
    }
    path = final + L":" + wideName;
    return 0;
}

int ReadAttribute(HANDLE file, const char* name, std::string& value, size_t maxBytes) {
    std::wstring path;
    if (const int error = StreamPath(file, name, path); error != 0) return error;
    ScopedHandle stream(::CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!stream.Valid()) {
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND ? ENODATA : ErrnoOf(error);
    }
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(stream.Get(), &size)) return LastErrno();
    if (static_cast<uint64_t>(size.QuadPart) > maxBytes) return ERANGE;
    value.assign(static_cast<size_t>(size.QuadPart), '\0');
    DWORD done = 0;
    if (!value.empty() && (!::ReadFile(stream.Get(), value.data(), static_cast<DWORD>(value.size()), &done, nullptr) ||
                           done != value.size())) {
        return EIO;
    }
    return 0;
}

}  // namespace windows

using namespace windows;

File::~File() { Close(); }

File::File(File&& other) noexcept : m_handle(other.m_handle) { other.m_handle = kNone; }

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        Close();
        m_handle = other.m_handle;
        other.m_handle = kNone;
    }
    return *this;
}

int File::Close() {
    if (!IsOpen()) return 0;
    const HANDLE handle = FileAccess::Handle(*this);
    m_handle = kNone;
    return ::CloseHandle(handle) ? 0 : LastErrno();
}

int File::Info(FileInfo& info) const { return InfoOfHandle(FileAccess::Handle(*this), info); }

int64_t File::Read(void* buffer, size_t size) {
    DWORD done = 0;
    if (!::ReadFile(FileAccess::Handle(*this), buffer, static_cast<DWORD>(std::min(size, kLargestTransfer)), &done,
                    nullptr)) {
        const DWORD error = ::GetLastError();
        // A pipe whose writer has gone is at its end.
        return error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF ? 0 : -ErrnoOf(error);
    }
    return done;
}

int64_t File::ReadAt(void* buffer, size_t size, int64_t offset) {
    // A read at an offset moves the position of a handle opened for synchronous use, so the
    // position is put back: ReadAt and Read must not run at once on one File.
    const HANDLE handle = FileAccess::Handle(*this);
    LARGE_INTEGER position{};
    if (!::SetFilePointerEx(handle, LARGE_INTEGER{}, &position, FILE_CURRENT)) return -LastErrno();
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    DWORD done = 0;
    const bool read = ::ReadFile(handle, buffer, static_cast<DWORD>(std::min(size, kLargestTransfer)), &done, &at);
    const DWORD error = read ? NO_ERROR : ::GetLastError();
    ::SetFilePointerEx(handle, position, nullptr, FILE_BEGIN);
    if (!read) return error == ERROR_HANDLE_EOF ? 0 : -ErrnoOf(error);
    return done;
}

int File::Write(const void* data, size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        DWORD done = 0;
        if (!::WriteFile(FileAccess::Handle(*this), bytes, static_cast<DWORD>(std::min(size, kLargestTransfer)), &done,
                         nullptr)) {
            return LastErrno();
        }
        if (done == 0) return EIO;
        bytes += done;
        size -= done;
    }
    return 0;
}

// Windows takes its read-ahead hints when a file is opened (FILE_FLAG_SEQUENTIAL_SCAN) and
// learns a sequential reader on its own; it has no call to start a write-back early.
void File::AdviseSequential() {}
void File::StartWriteBack() {}

int File::FlushData() { return ::FlushFileBuffers(FileAccess::Handle(*this)) ? 0 : LastErrno(); }

// Flushing a whole volume needs administrator rights on Windows: the file's own flush instead.
int File::FlushFileSystem() { return FlushData(); }

// Flushing a whole volume takes a handle of the volume, which only administrators may open.
bool File::FlushFileSystemCoversEveryFile() { return false; }

// Windows reports a failed write-back on the flush, not on a later close.
int File::CheckWriteBack() { return 0; }

bool File::TryLock(bool exclusive, int& error) {
    // Windows locks are mandatory: while one is held, other opens of the file cannot read or
    // write what it covers. Our locks cover temporary files that only their writer touches.
    OVERLAPPED whole{};
    const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    if (::LockFileEx(FileAccess::Handle(*this), flags, 0, MAXDWORD, MAXDWORD, &whole)) {
        error = 0;
        return true;
    }
    error = LastErrno();
    return false;
}

int File::SetAttribute(const char* name, std::string_view value) {
    std::wstring path;
    if (const int error = StreamPath(FileAccess::Handle(*this), name, path); error != 0) return error;
    ScopedHandle stream(::CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_ALWAYS, 0, nullptr));
    if (!stream.Valid()) return LastErrno();
    DWORD done = 0;
    if (!value.empty() && (!::WriteFile(stream.Get(), value.data(), static_cast<DWORD>(value.size()), &done, nullptr) ||
                           done != value.size())) {
        return LastErrno();
    }
    return 0;
}

int File::GetAttribute(const char* name, std::string& value, size_t maxBytes) const {
    return ReadAttribute(FileAccess::Handle(*this), name, value, maxBytes);
}

int File::RemoveAttribute(const char* name) {
    std::wstring path;
    if (const int error = StreamPath(FileAccess::Handle(*this), name, path); error != 0) return error;
    if (::DeleteFileW(path.c_str())) return 0;
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? ENODATA : ErrnoOf(error);
}

int OpenForReading(const std::string& path, File& file, bool followLinks) {
    ScopedHandle handle;
    if (const int error = OpenHandle(path, GENERIC_READ, followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT, handle);
        error != 0) {
        return error;
    }
    if (!followLinks) {
        FILE_ATTRIBUTE_TAG_INFO tag{};
        if (::GetFileInformationByHandleEx(handle.Get(), FileAttributeTagInfo, &tag, sizeof tag) &&
            (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            if (IsLinkTag(tag.ReparseTag)) return ELOOP;
            // Other reparse points (deduplicated, cloud files) hold the file's own data: read
            // through them.
            if (const int error = OpenHandle(path, GENERIC_READ, 0, handle); error != 0) return error;
        }
    }
    file = FileAccess::Make(handle.Release());
    return 0;
}

// Windows has no FIFO whose opening waits: a stream opens as any file does.
int OpenStreamForReading(const std::string& path, File& file) { return OpenForReading(path, file, true); }

namespace {

int OpenToWrite(const std::string& path, DWORD disposition, File& file) {
    std::wstring wide;
    if (const int error = SystemPath(path, wide); error != 0) return error;
    // Sharing deletion lets the writer rename its file while it holds it open and locked;
    // sharing reading lets readers in, and keeps other writers out.
    const HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                       FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, disposition,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return LastErrno();
    file = FileAccess::Make(handle);
    return 0;
}

}  // namespace

int CreateNewFile(const std::string& path, File& file) { return OpenToWrite(path, CREATE_NEW, file); }

// Windows cannot give a name to a file that has none.
int CreateUnnamedFile(const std::string&, File&) { return ENOTSUP; }
int LinkUnnamedFile(File&, const std::string&) { return ENOTSUP; }

int OpenForRewriting(const std::string& path, File& file) { return OpenToWrite(path, CREATE_ALWAYS, file); }

File StandardInput() {
    // A copy of the handle, so that closing the File leaves the process's own.
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    HANDLE copy = INVALID_HANDLE_VALUE;
    if (input == nullptr || input == INVALID_HANDLE_VALUE ||
        !::DuplicateHandle(::GetCurrentProcess(), input, ::GetCurrentProcess(), &copy, 0, FALSE,
                           DUPLICATE_SAME_ACCESS)) {
        return File();
    }
    return FileAccess::Make(copy);
}

OpenForWriting IsOpenForWriting(const std::string& path) {
    std::wstring wide;
    if (SystemPath(path, wide) != 0) return OpenForWriting::Unknown;
    // Sharing reading only is refused while any other open may write (or delete) the file.
    ScopedHandle handle(::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (handle.Valid()) return OpenForWriting::No;
    return ::GetLastError() == ERROR_SHARING_VIOLATION ? OpenForWriting::Yes : OpenForWriting::Unknown;
}

int InfoOf(const std::string& path, FileInfo& info) {
    ScopedHandle handle;
    if (const int error = OpenHandle(path, FILE_READ_ATTRIBUTES, 0, handle); error != 0) return error;
    return InfoOfHandle(handle.Get(), info);
}

int LinkInfoOf(const std::string& path, FileInfo& info) {
    ScopedHandle handle;
    if (const int error = OpenHandle(path, FILE_READ_ATTRIBUTES, FILE_FLAG_OPEN_REPARSE_POINT, handle); error != 0) {
        return error;
    }
    return InfoOfHandle(handle.Get(), info);
}

}  // namespace vorn::platform
