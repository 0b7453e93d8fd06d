// Reading a memory map of a file that shrinks raises SIGBUS at the first page past its new end.
// The guard turns that signal into a return value for the one thread and address range armed.
#pragma once

#include <cstddef>

namespace vorn {

// Calls touch(context), which reads from [begin, begin + size) and must hold nothing that needs
// a destructor: a SIGBUS for an address in that range ends it early. True when it ran to its end,
// false when a page of the range was gone. A SIGBUS anywhere else goes to the handler that was
// there before. Safe on any number of threads at once.
bool TouchCatchingBusError(const void* begin, size_t size, void (*touch)(void*), void* context);

}  // namespace vorn
