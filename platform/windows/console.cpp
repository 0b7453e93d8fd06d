#include "platform/console.h"

#include "platform/windows/system.h"  // windows.h before the headers that build on it
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <cerrno>

namespace vorn::platform {

using namespace windows;

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!wide) return {argv, argv + argc};
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) arguments.push_back(Narrow(wide[i]));
    ::LocalFree(wide);
    return arguments;
}

void PrepareConsole() {
    ::SetConsoleOutputCP(CP_UTF8);
    ::SetConsoleCP(CP_UTF8);
}

int WriteText(std::FILE* stream, std::string_view text) {
    const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
    DWORD mode = 0;
    std::wstring wide;
    if (handle == INVALID_HANDLE_VALUE || !::GetConsoleMode(handle, &mode) || !Widen(text, wide)) {
        return std::fwrite(text.data(), 1, text.size(), stream) == text.size() ? 0 : errno;
    }
    // What the stream holds goes first, so the order of the text stays.
    std::fflush(stream);
    for (size_t at = 0; at < wide.size();) {
        DWORD written = 0;
        const auto part = static_cast<DWORD>(std::min<size_t>(wide.size() - at, 8192));
        if (!::WriteConsoleW(handle, wide.data() + at, part, &written, nullptr) || written == 0) return LastErrno();
        at += written;
    }
    return 0;
}

}  // namespace vorn::platform
