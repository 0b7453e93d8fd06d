// Writes a file's chunks on a thread of its own while the caller encrypts the next ones, so the
// copy into the page cache and the cipher run on two cores instead of one after the other.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/page_buffer.h"
#include "platform/file.h"

namespace vorn {

class ChunkWriter {
public:
    // `depth` buffers of `chunkBytes` each circulate between the caller and the writing thread.
    ChunkWriter(platform::File& file, size_t chunkBytes, size_t depth);
    // Stops the thread; chunks not yet written are dropped (the caller abandons the file).
    ~ChunkWriter();
    ChunkWriter(const ChunkWriter&) = delete;
    ChunkWriter& operator=(const ChunkWriter&) = delete;

    // A free buffer to fill, waiting for one if all are queued; null once a write has failed.
    uint8_t* NextBuffer();
    // Queues the buffer last given by NextBuffer with its first `bytes` bytes to be written.
    void Submit(size_t bytes);
    // Waits until every queued chunk is written. 0, or the errno value of the first failed write.
    int Finish();

private:
    void Run();

    platform::File& m_file;
    size_t m_depth;
    std::vector<PageBuffer> m_buffers;
    std::vector<size_t> m_sizes;
    // Buffers in ring order: [m_written, m_queued) wait for the thread, [m_queued, m_written + depth) are free.
    size_t m_written = 0;
    size_t m_queued = 0;
    int m_error = 0;
    bool m_stopping = false;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::thread m_thread;
};

}  // namespace vorn
