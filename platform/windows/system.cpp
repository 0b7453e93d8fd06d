/*
 * Converts text between UTF-8 and UTF-16 and turns UTF-8 paths into the form the wide Win32 calls
 * take. Both converters ask Windows for the length first, then fill a buffer of that size.
 * SystemPath widens its input, makes it absolute and prefixes it only when long; its output is
 * written only on success.
 */
#include "platform/windows/system.h"

#include <cerrno>

namespace vorn::platform::windows {

bool Widen(std::string_view text, std::wstring& wide) {
    wide.clear();
    // MultiByteToWideChar fails on a zero length, so without this empty text would count as
    // invalid.
    if (text.empty()) return true;
    const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                             static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) return false;
    wide.resize(static_cast<size_t>(length));
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide.data(),
                          length);
    return true;
}

std::string Narrow(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                             nullptr, nullptr);
    std::string text(static_cast<size_t>(length > 0 ? length : 0), '\0');
    if (length > 0) {
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), length, nullptr,
                              nullptr);
    }
    return text;
}

int SystemPath(const std::string& path, std::wstring& wide) {
    if (path.empty()) return ENOENT;
    std::wstring given;
    if (!Widen(path, given)) return EILSEQ;
    if (given.starts_with(L"\\\\?\\")) {
        wide = std::move(given);
        return 0;
    }
    // The full path resolves "." and ".." and turns slashes, which the \\?\ form takes verbatim.
    DWORD size = ::GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
    if (size == 0) return LastErrno();
    std::wstring full(size, L'\0');
    size = ::GetFullPathNameW(given.c_str(), size, full.data(), nullptr);
    // The first call counted the terminating null and this one does not, so success is below
    // full.size(); a larger value means the path grew in between, say through a changed current
    // directory.
    if (size == 0 || size >= full.size()) return size == 0 ? LastErrno() : ENAMETOOLONG;
    full.resize(size);
    // 12 below the old limit: a folder's own path must leave room for an 8.3 name in it.
    if (full.size() < MAX_PATH - 12 || full.starts_with(L"\\\\.\\")) {
        wide = std::move(full);
    } else if (full.starts_with(L"\\\\")) {
        // substr(2) drops the two leading backslashes: \\server\share becomes
        // \\?\UNC\server\share.
        wide = L"\\\\?\\UNC\\" + full.substr(2);
    } else {
        wide = L"\\\\?\\" + full;
    }
    return 0;
}

}  // namespace vorn::platform::windows
