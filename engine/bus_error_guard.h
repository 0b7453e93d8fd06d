// Reading a memory map of a file that shrinks raises SIGBUS at the first page past its new end.
// The guard turns that signal into a return value for the one thread and address range armed.
#pragma once

#include <cstddef>

namespace vorn {

enum class TouchResult {
    Completed,  // touch ran to its end
    Faulted,    // a page of the range was gone: touch was ended early
    Unguarded,  // another SIGBUS handler has replaced the guard: touch was not called
};

// Calls touch(context), which reads from [begin, begin + size) and must hold nothing that needs
// a destructor, if the guard's handler is in place. A SIGBUS raised by a fault in that range
// ends it early; every other SIGBUS (another range, another thread, or one sent with kill) goes
// where it would have gone without the guard: the handler that was there before, as its flags
// ask, or the default action. Safe on any number of threads at once.
TouchResult TouchCatchingBusError(const void* begin, size_t size, void (*touch)(void*), void* context);

}  // namespace vorn
