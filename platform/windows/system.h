// What the Win32 side shares between its files: UTF-8 paths made UTF-16 at the edge, the
// system's error codes made errno values, and the system's clock made ours.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace vorn::platform::windows {

// The errno value for a code of GetLastError.
int ErrnoOf(DWORD error);
inline int LastErrno() { return ErrnoOf(::GetLastError()); }

// UTF-16 of UTF-8 text; false when the text is not UTF-8.
bool Widen(std::string_view text, std::wstring& wide);
std::string Narrow(std::wstring_view wide);

// The path the W functions take for a UTF-8 path: absolute, with backslashes, and with the
// \\?\ prefix when it is longer than the old limit of 260 characters. 0, or an errno value.
int SystemPath(const std::string& path, std::wstring& wide);

// 100 ns steps since 1601 as nanoseconds since 1970.
inline int64_t NsSince1970(int64_t ticksSince1601) {
    constexpr int64_t kTicksFrom1601To1970 = 116444736000000000LL;
    return (ticksSince1601 - kTicksFrom1601To1970) * 100;
}

// Closes a handle when it goes out of scope.
class ScopedHandle {
public:
    explicit ScopedHandle(HANDLE handle = INVALID_HANDLE_VALUE) : m_handle(handle) {}
    ~ScopedHandle() { Reset(); }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    HANDLE Get() const { return m_handle; }
    bool Valid() const { return m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr; }
    HANDLE Release() {
        HANDLE handle = m_handle;
        m_handle = INVALID_HANDLE_VALUE;
        return handle;
    }
    void Reset(HANDLE handle = INVALID_HANDLE_VALUE) {
        if (Valid()) ::CloseHandle(m_handle);
        m_handle = handle;
    }

private:
    HANDLE m_handle;
};

}  // namespace vorn::platform::windows

#include "platform/file_info.h"

namespace vorn::platform::windows {

// Opens `path` with `access` (a folder too), sharing everything. 0, or an errno value.
int OpenHandle(const std::string& path, DWORD access, DWORD flags, ScopedHandle& handle);
int InfoOfHandle(HANDLE handle, FileInfo& info);
// The attribute `name` of the open file, as File::GetAttribute.
int ReadAttribute(HANDLE file, const char* name, std::string& value, size_t maxBytes);
// Whether a reparse point of this tag names another file (a symbolic link, a junction).
bool IsLinkTag(DWORD tag);

}  // namespace vorn::platform::windows
