#include "input_window.h"

#include <sys/mman.h>


namespace vorn {

const uint8_t* InputWindow::Map(int fd, int64_t offset, size_t size) {
    Unmap();
    // Populated in one go: fewer faults than page by page, and on an uncached input the window
    // is read with large requests (both measured faster than faulting in on access).
    void* address = ::mmap(nullptr, size, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, offset);
    if (address == MAP_FAILED) return nullptr;
    m_address = address;
    m_size = size;
    return static_cast<const uint8_t*>(address);
}

void InputWindow::Unmap() {
    if (m_address) ::munmap(m_address, m_size);
    m_address = nullptr;
    m_size = 0;
}

}  // namespace vorn
