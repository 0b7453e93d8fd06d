// Facts about the running process and the stop request from outside (Ctrl-C, a termination
// signal, a closed console).
#pragma once

#include <cstdint>
#include <string>

namespace vorn::platform {

// The folder of the running program with its trailing separator, or empty when the system does
// not tell.
std::string OwnExecutableFolder();
// The processors this process may run on (at least 1).
unsigned UsableCores();
// How many files the process may have open at once; 0 when there is no limit to speak of.
uint64_t OpenFileLimit();
// Whether standard error is a terminal (a console on Windows).
bool StandardErrorIsTerminal();
// Where an installation keeps its settings file: /etc/vorn/vorn.ini, or
// %ProgramData%\Vorn\vorn.ini on Windows.
std::string SystemSettingsPath();
// The language the user chose for the system's own interface, as a tag ("zh-CN", "en-US"):
// Windows says it; on Linux the environment (LANGUAGE, LC_*, LANG) does, and this is empty.
std::string UserInterfaceLanguage();

// Calls `onStop` when the user or the system asks the process to stop (SIGINT, SIGTERM and
// SIGHUP; the console's control events on Windows). `onStop` runs in a signal handler or on a
// thread of the system's: it may only store to lock-free atomics and call Waker::Wake.
void InstallStopHandler(void (*onStop)());

int64_t RealTimeNs();
// Sleeps for `ns`, resuming after interruptions.
void SleepNs(int64_t ns);

}  // namespace vorn::platform
