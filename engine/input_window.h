// A read-only memory map of one window of a file at a time, so that the cipher reads the page
// cache in place instead of a copy of it, with memory bounded by the window.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorn {

class InputWindow {
public:
    InputWindow() = default;
    ~InputWindow() { Unmap(); }
    InputWindow(const InputWindow&) = delete;
    InputWindow& operator=(const InputWindow&) = delete;

    // Maps `size` bytes of `fd` from `offset` (a multiple of the page size) in place of the
    // previous window. Null where the file system offers no maps or the system refuses one.
    const uint8_t* Map(int fd, int64_t offset, size_t size);
    void Unmap();

private:
    void* m_address = nullptr;
    size_t m_size = 0;
};

}  // namespace vorn
