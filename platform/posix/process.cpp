/*
 * Answers questions about the running process from Linux's own interfaces, turning a failed lookup
 * into a neutral value such as an empty string, one core or 0. It also passes stop signals to a
 * callback held in one global, so a second installation replaces the first.
 */
#include "platform/process.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <vector>

namespace vorn::platform {

namespace {

void (*g_onStop)() = nullptr;

extern "C" void RequestStop(int) {
    // The handler may interrupt code between a failed call and its look at errno, so errno is put
    // back.
    const int saved = errno;
    if (g_onStop) g_onStop();
    errno = saved;
}

}  // namespace

std::string OwnExecutableFolder() {
    std::vector<char> buffer(4096);
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0) return {};
    const std::string path(buffer.data(), static_cast<size_t>(length));
    // "/opt/vorn/bin/vorn" gives "/opt/vorn/bin/"; without a slash, npos + 1 wraps to 0 and the
    // result is empty.
    return path.substr(0, path.rfind('/') + 1);
}

unsigned UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
}

uint64_t OpenFileLimit() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
    return static_cast<uint64_t>(limit.rlim_cur);
}

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

std::string SystemSettingsPath() { return "/etc/vorn/vorn.ini"; }

std::string UserInterfaceLanguage() { return {}; }

void InstallStopHandler(void (*onStop)()) {
    // Stored before the signals are hooked, so that the first one already finds its callback.
    g_onStop = onStop;
    struct sigaction action {};
    action.sa_handler = RequestStop;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

int64_t RealTimeNs() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void SleepNs(int64_t ns) {
    // 2'500'000'000 ns become 2 s and 500'000'000 ns.
    struct timespec step {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)}, rest {};
    while (::nanosleep(&step, &rest) != 0 && errno == EINTR) step = rest;
}

}  // namespace vorn::platform
