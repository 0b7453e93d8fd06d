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
    // previous window, reading nothing yet. Null where the file system offers no maps or the
    // system refuses one.
    const uint8_t* Map(int fd, int64_t offset, size_t size);
    void Unmap();
    // Reads [at, at + size) of the window into memory now, in large requests, and starts reading
    // the `ahead` bytes after it; the caller checks for a stop between such pieces, so a slow
    // disk delays a stop by one piece, not a window. False when part of the range is past the
    // file's end (it was cut meanwhile).
    bool Populate(size_t at, size_t size, size_t ahead);

private:
    void* m_address = nullptr;
    size_t m_size = 0;
};

}  // namespace vorn
