#include "platform/process.h"

#include "platform/windows/system.h"  // windows.h before the headers that build on it
#include <shlobj.h>

#include <atomic>

namespace vorn::platform {

using namespace windows;

std::string OwnExecutableFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD size = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (size == 0) return {};
        if (size < path.size()) {
            path.resize(size);
            break;
        }
        path.resize(path.size() * 2);
    }
    const size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? std::string() : Narrow(path.substr(0, separator + 1));
}

unsigned UsableCores() {
    DWORD_PTR process = 0, system = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
        // A mask covers one processor group of at most 64; beyond it, every active processor.
        const auto inMask = static_cast<unsigned>(__builtin_popcountll(process));
        const DWORD active = ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
        return active > 64 && inMask == 64 ? static_cast<unsigned>(active) : inMask;
    }
    const DWORD active = ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    return active > 0 ? static_cast<unsigned>(active) : 1;
}

// Windows limits handles per process only in the millions.
uint64_t OpenFileLimit() { return 0; }

bool StandardErrorIsTerminal() {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

std::string SystemSettingsPath() {
    PWSTR folder = nullptr;
    std::string path;
    if (::SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &folder) == S_OK) path = Narrow(folder);
    ::CoTaskMemFree(folder);
    if (path.empty()) path = "C:\\ProgramData";
    return path + "\\Vorn\\vorn.ini";
}

std::string UserInterfaceLanguage() {
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    const LCID language = MAKELCID(::GetUserDefaultUILanguage(), SORT_DEFAULT);
    if (::LCIDToLocaleName(language, name, LOCALE_NAME_MAX_LENGTH, 0) <= 0) return {};
    return Narrow(name);
}

namespace {

std::atomic<void (*)()> g_onStop{nullptr};

BOOL WINAPI OnConsoleEvent(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        if (auto* onStop = g_onStop.load()) {
            onStop();
            // For a closed console Windows ends the process when the handler returns: the
            // handler keeps it alive a little (Windows allows 5 s) for the stop to finish.
            if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
                ::Sleep(4000);
            }
            return TRUE;
        }
        return FALSE;
    default: return FALSE;
    }
}

}  // namespace

void InstallStopHandler(void (*onStop)()) {
    g_onStop.store(onStop);
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

int64_t RealTimeNs() {
    FILETIME now{};
    ::GetSystemTimePreciseAsFileTime(&now);
    return NsSince1970(static_cast<int64_t>((uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime));
}

void SleepNs(int64_t ns) {
    constexpr DWORD kHighResolution = 0x2;  // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, Windows 10 1803
    if (ns <= 0) return;
    // A waitable timer takes 100 ns steps; Sleep only whole milliseconds.
    ScopedHandle timer(::CreateWaitableTimerExW(nullptr, nullptr, kHighResolution,
                                                TIMER_ALL_ACCESS));
    if (!timer.Valid()) timer.Reset(::CreateWaitableTimerW(nullptr, TRUE, nullptr));
    LARGE_INTEGER due{};
    due.QuadPart = -((ns + 99) / 100);
    if (timer.Valid() && ::SetWaitableTimer(timer.Get(), &due, 0, nullptr, nullptr, FALSE)) {
        ::WaitForSingleObject(timer.Get(), INFINITE);
    } else {
        ::Sleep(static_cast<DWORD>((ns + 999999) / 1000000));
    }
}

}  // namespace vorn::platform
