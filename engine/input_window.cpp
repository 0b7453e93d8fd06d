#include "input_window.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>

#ifndef MADV_POPULATE_READ
#define MADV_POPULATE_READ 22
#endif

namespace vorn {

const uint8_t* InputWindow::Map(int fd, int64_t offset, size_t size) {
    Unmap();
    void* address = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, offset);
    if (address == MAP_FAILED) return nullptr;
    ::madvise(address, size, MADV_SEQUENTIAL);
    m_address = address;
    m_size = size;
    return static_cast<const uint8_t*>(address);
}

bool InputWindow::Populate(size_t at, size_t size, size_t ahead) {
    auto* base = static_cast<uint8_t*>(m_address);
    if (at + size < m_size && ahead > 0) {
        ::madvise(base + at + size, std::min(ahead, m_size - at - size), MADV_WILLNEED);
    }
    // Populated in one go: fewer faults than page by page, and large reads on an uncached input.
    // Kernels before 5.14 lack this; their pages are then faulted in as the cipher reads them.
    if (::madvise(base + at, size, MADV_POPULATE_READ) == 0) return true;
    // EFAULT: a page past the end, or one the disk failed to read (it would raise SIGBUS).
    return errno == EINVAL || errno == ENOMEM || errno == EAGAIN || errno == EINTR;
}

void InputWindow::Unmap() {
    if (m_address) ::munmap(m_address, m_size);
    m_address = nullptr;
    m_size = 0;
}

}  // namespace vorn
