// One process-wide SIGBUS handler, installed on first use, finds the armed range of the faulting
// thread in thread-local storage and jumps back to where that thread armed it. Arming saves no
// signal mask (a system call each time, and arming happens per cipher run): the handler keeps
// the mask of the interrupted code, and the landing puts it back, since whatever ran the handler
// (the kernel, or a sanitizer's wrapper) may have blocked signals for it.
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

void OnBusError(int signal, siginfo_t* info, void* ucontext) {
    ArmedRange* const armed = t_armed;
    const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
    if (armed && address >= armed->begin && address < armed->end) {
        t_maskAtFault = static_cast<const ucontext_t*>(ucontext)->uc_sigmask;
        t_armed = nullptr;
        siglongjmp(armed->landing, 1);
    }
    // Not ours: the previous disposition takes the signal (for the default one, the fault
    // repeats on return and ends the process as it would have without us).
    if (g_previous.sa_flags & SA_SIGINFO) {
        if (g_previous.sa_sigaction) {
            g_previous.sa_sigaction(signal, info, ucontext);
            return;
        }
    } else if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
        g_previous.sa_handler(signal);
        return;
    }
    ::sigaction(SIGBUS, &g_previous, nullptr);
}

void InstallHandler() {
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &g_previous);
}

}  // namespace

bool TouchCatchingBusError(const void* begin, size_t size, void (*touch)(void*), void* context) {
    static std::once_flag installed;
    std::call_once(installed, InstallHandler);
    ArmedRange armed;
    armed.begin = reinterpret_cast<uintptr_t>(begin);
    armed.end = armed.begin + size;
    if (sigsetjmp(armed.landing, 0) != 0) {
        ::pthread_sigmask(SIG_SETMASK, &t_maskAtFault, nullptr);
        return false;
    }
    t_armed = &armed;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    touch(context);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    t_armed = nullptr;
    return true;
}

}  // namespace vorn
