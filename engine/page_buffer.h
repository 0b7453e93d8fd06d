// A buffer that starts on a page boundary. The kernel copies the page cache into and out of it a
// whole page at a time; a buffer that starts 16 bytes into a page (what the allocator returns for
// a large block) makes every such copy straddle two pages, which measured about three times
// slower reads here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace vorn {

inline constexpr std::align_val_t kPageAlignment{4096};

struct PageBufferDelete {
    void operator()(uint8_t* bytes) const { ::operator delete[](bytes, kPageAlignment); }
};

using PageBuffer = std::unique_ptr<uint8_t[], PageBufferDelete>;

inline PageBuffer NewPageBuffer(size_t bytes) {
    return PageBuffer(static_cast<uint8_t*>(::operator new[](bytes, kPageAlignment)));
}

}  // namespace vorn
