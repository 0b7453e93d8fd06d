// A buffer that starts on a page boundary. The kernel copies the page cache into and out of it a
// whole page at a time; a buffer that starts 16 bytes into a page (what the allocator returns for
// a large block) makes every such copy straddle two pages, which measured about three times
// slower reads here. It is cut from an ordinary block one page larger rather than taken from the
// aligned operator new: a worker's buffer lives in a thread_local, and the MinGW runtime's
// thread-exit destructors crashed in the aligned delete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vorn {

class PageBuffer {
public:
    explicit PageBuffer(size_t bytes) : m_block(new uint8_t[bytes + kPageBytes - 1]) {
        const auto at = reinterpret_cast<uintptr_t>(m_block.get());
        m_start = m_block.get() + (kPageBytes - at % kPageBytes) % kPageBytes;
    }
    uint8_t* get() const { return m_start; }

private:
    static constexpr size_t kPageBytes = 4096;
    std::unique_ptr<uint8_t[]> m_block;
    uint8_t* m_start;
};

}  // namespace vorn
