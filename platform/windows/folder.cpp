#include "platform/folder.h"

#include <cerrno>

#include "platform/windows/system.h"

namespace vorn::platform {

using namespace windows;

int ListFolder(const std::string& folder, const std::function<bool(const FolderEntry&)>& visit) {
    std::wstring pattern;
    if (const int error = SystemPath(folder, pattern); error != 0) return error;
    if (!pattern.ends_with(L'\\')) pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                             nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) return error == ERROR_DIRECTORY ? ENOTDIR : ErrnoOf(error);
        // No name at all (a drive's empty root), or no such folder.
        FileInfo info;
        if (const int missing = InfoOf(folder, info); missing != 0) return missing;
        return info.IsFolder() ? 0 : ENOTDIR;
    }
    do {
        const std::wstring_view name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        FileKind kind = FileKind::Regular;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsLinkTag(found.dwReserved0)) {
            kind = FileKind::Link;
        } else if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            kind = FileKind::Folder;
        }
        // The file number needs a look at each file, which a listing on Windows does not take.
        if (!visit(FolderEntry{Narrow(name), kind, true, 0})) break;
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return 0;
}

int CheckFolderReadable(const std::string& folder) {
    ScopedHandle handle;
    if (const int error = OpenHandle(folder, FILE_LIST_DIRECTORY | FILE_TRAVERSE, 0, handle); error != 0) {
        return error;
    }
    FileInfo info;
    if (const int error = InfoOfHandle(handle.Get(), info); error != 0) return error;
    return info.IsFolder() ? 0 : ENOTDIR;
}

namespace {

// MinGW's headers hide it behind a mistaken version check.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

// Replaces `to` even while a reader has it open (sharing deletion), as a POSIX rename does:
// NTFS on Windows 10 1709 and later; elsewhere ERROR_INVALID_PARAMETER or ERROR_NOT_SUPPORTED.
DWORD RenameWithPosixSemantics(const std::wstring& from, const std::wstring& to) {
    ScopedHandle handle(::CreateFileW(from.c_str(), DELETE | SYNCHRONIZE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                      nullptr));
    if (!handle.Valid()) return ::GetLastError();
    const size_t bytes = sizeof(FILE_RENAME_INFO) + to.size() * sizeof(wchar_t);
    std::string buffer(bytes, '\0');
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
    rename->FileNameLength = static_cast<DWORD>(to.size() * sizeof(wchar_t));
    std::copy(to.begin(), to.end(), rename->FileName);
    return ::SetFileInformationByHandle(handle.Get(), kFileRenameInfoEx, rename, static_cast<DWORD>(bytes))
               ? ERROR_SUCCESS
               : ::GetLastError();
}

}  // namespace

int RenameReplacing(const std::string& from, const std::string& to) {
    std::wstring wideFrom, wideTo;
    if (const int error = SystemPath(from, wideFrom); error != 0) return error;
    if (const int error = SystemPath(to, wideTo); error != 0) return error;
    if (::MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
    const DWORD error = ::GetLastError();
    // The old kind of rename refuses to replace a file some reader has open.
    if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) {
        const DWORD posix = RenameWithPosixSemantics(wideFrom, wideTo);
        if (posix == ERROR_SUCCESS) return 0;
        if (posix != ERROR_INVALID_PARAMETER && posix != ERROR_NOT_SUPPORTED && posix != ERROR_INVALID_FUNCTION) {
            return ErrnoOf(posix);
        }
    }
    return ErrnoOf(error);
}

int RenameWithoutReplacing(const std::string& from, const std::string& to) {
    std::wstring wideFrom, wideTo;
    if (const int error = SystemPath(from, wideFrom); error != 0) return error;
    if (const int error = SystemPath(to, wideTo); error != 0) return error;
    return ::MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_WRITE_THROUGH) ? 0 : LastErrno();
}

// Windows has no rename that swaps two names; callers move the file at the name aside instead.
int ExchangeNames(const std::string&, const std::string&) { return ENOTSUP; }

int RemoveFile(const std::string& path) {
    std::wstring wide;
    if (const int error = SystemPath(path, wide); error != 0) return error;
    if (::DeleteFileW(wide.c_str())) return 0;
    const DWORD error = ::GetLastError();
    // A folder's name refuses deletion as "access denied"; say what POSIX says.
    if (error == ERROR_ACCESS_DENIED) {
        const DWORD attributes = ::GetFileAttributesW(wide.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return EISDIR;
    }
    return ErrnoOf(error);
}

// Windows has no call that flushes a folder's names alone: NTFS journals a rename as one change,
// and the renames here ask for write-through.
int SyncFolder(const std::string&) { return 0; }

int GetAttributeOf(const std::string& path, const char* name, std::string& value, size_t maxBytes) {
    ScopedHandle handle;
    if (const int error = OpenHandle(path, FILE_READ_ATTRIBUTES, FILE_FLAG_OPEN_REPARSE_POINT, handle); error != 0) {
        return error;
    }
    return ReadAttribute(handle.Get(), name, value, maxBytes);
}

}  // namespace vorn::platform
