// One process-wide SIGBUS handler, installed on first use, finds the armed range of the faulting
// thread in thread-local storage and jumps back to where that thread armed it. Arming saves no
// signal mask (a system call each time, and arming happens per cipher run): the handler keeps
// the mask of the interrupted code, and the landing puts it back, since whatever ran the handler
// (the kernel, or a sanitizer's wrapper) may have blocked signals for it.
//
// A signal that is not a fault in an armed range is handed on as if the guard were not there:
// the previous handler is called with the mask and the one-shot reset it asked for, and with no
// previous handler a sent signal is raised again under the default action (which ends the
// process), while a fault outside every range gets the default action back and repeats on
// return. The guard stays installed in every case that the process survives. Since a library
// may install its own handler after ours, each arming checks that ours is still the one in
// place, and the caller reads the file instead of mapping it when it is not.
#include "bus_error_guard.h"

#include <pthread.h>
#include <ucontext.h>

#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <mutex>

namespace vorn {

namespace {

struct ArmedRange {
    sigjmp_buf landing;
    uintptr_t begin = 0;
    uintptr_t end = 0;
};

thread_local ArmedRange* t_armed = nullptr;
thread_local sigset_t t_maskAtFault;
struct sigaction g_previous {};

bool WasSent(const siginfo_t* info) {
    return info->si_code <= 0;  // SI_USER, SI_QUEUE, SI_TKILL ...: from kill, not from a fault
}

void CallPrevious(int signal, siginfo_t* info, void* ucontext) {
    const struct sigaction previous = g_previous;
    // A one-shot handler would have found the default action in place after its first call.
    if (previous.sa_flags & SA_RESETHAND) {
        g_previous.sa_handler = SIG_DFL;
        g_previous.sa_flags &= ~(SA_SIGINFO | SA_RESETHAND);
    }
    sigset_t before;
    ::pthread_sigmask(SIG_BLOCK, &previous.sa_mask, &before);
    if (previous.sa_flags & SA_SIGINFO) {
        previous.sa_sigaction(signal, info, ucontext);
    } else {
        previous.sa_handler(signal);
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void OnBusError(int signal, siginfo_t* info, void* ucontext) {
    ArmedRange* const armed = t_armed;
    const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
    if (armed && !WasSent(info) && address >= armed->begin && address < armed->end) {
        t_maskAtFault = static_cast<const ucontext_t*>(ucontext)->uc_sigmask;
        t_armed = nullptr;
        siglongjmp(armed->landing, 1);
    }
    const bool hasHandler = (g_previous.sa_flags & SA_SIGINFO)
        ? g_previous.sa_sigaction != nullptr
        : g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN;
    if (hasHandler) {
        CallPrevious(signal, info, ucontext);
        return;
    }
    if (!(g_previous.sa_flags & SA_SIGINFO) && g_previous.sa_handler == SIG_IGN && WasSent(info)) return;
    // Default action (or an ignored fault, which the kernel does not let pass either).
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigaction(SIGBUS, &fallback, nullptr);
    if (WasSent(info)) ::raise(SIGBUS);  // delivered once this handler returns
}

void InstallHandler() {
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &g_previous);
}

bool GuardInPlace() {
    struct sigaction current {};
    return ::sigaction(SIGBUS, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) &&
           current.sa_sigaction == OnBusError;
}

}  // namespace

TouchResult TouchCatchingBusError(const void* begin, size_t size, void (*touch)(void*), void* context) {
    static std::once_flag installed;
    std::call_once(installed, InstallHandler);
    if (!GuardInPlace()) return TouchResult::Unguarded;
    ArmedRange armed;
    armed.begin = reinterpret_cast<uintptr_t>(begin);
    armed.end = armed.begin + size;
    if (sigsetjmp(armed.landing, 0) != 0) {
        ::pthread_sigmask(SIG_SETMASK, &t_maskAtFault, nullptr);
        return TouchResult::Faulted;
    }
    t_armed = &armed;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    touch(context);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    t_armed = nullptr;
    return TouchResult::Completed;
}

}  // namespace vorn
