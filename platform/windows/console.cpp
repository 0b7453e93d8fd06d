#include "platform/console.h"

#include "platform/windows/system.h"  // windows.h before the headers that build on it
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>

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
    // The C library's text mode would write CR LF for each newline: lists, --json lines and
    // -0 output are read by scripts, which must get the bytes a Linux run writes.
    ::_setmode(::_fileno(stdout), _O_BINARY);
}

}  // namespace vorn::platform
