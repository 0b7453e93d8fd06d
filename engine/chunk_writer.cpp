/*
 * Passes chunks from the calling thread to one writing thread through a ring of buffers. Both
 * counters only grow and are taken modulo the depth to find a slot; m_lock guards them, and each
 * change wakes the other side. The first failed write ends the thread and leaves its error for the
 * caller.
 */
#include "engine/chunk_writer.h"

#include <cerrno>

namespace vorn {

ChunkWriter::ChunkWriter(platform::File& file, size_t chunkBytes, size_t depth) : m_file(file), m_depth(depth), m_sizes(depth) {
    for (size_t i = 0; i < depth; ++i) m_buffers.emplace_back(chunkBytes);
    m_thread = std::thread(&ChunkWriter::Run, this);
}

ChunkWriter::~ChunkWriter() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

uint8_t* ChunkWriter::NextBuffer() {
    std::unique_lock<std::mutex> hold(m_lock);
    // With depth 3, 5 queued and 3 written, two buffers are taken and slot 5 % 3 = 2 is free.
    m_changed.wait(hold, [&] { return m_error != 0 || m_queued - m_written < m_depth; });
    return m_error != 0 ? nullptr : m_buffers[m_queued % m_depth].get();
}

void ChunkWriter::Submit(size_t bytes) {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_sizes[m_queued % m_depth] = bytes;
        ++m_queued;
    }
    m_changed.notify_all();
}

int ChunkWriter::Finish() {
    std::unique_lock<std::mutex> hold(m_lock);
    m_changed.wait(hold, [&] { return m_error != 0 || m_written == m_queued; });
    return m_error;
}

void ChunkWriter::Run() {
    std::unique_lock<std::mutex> hold(m_lock);
    for (;;) {
        m_changed.wait(hold, [&] { return m_stopping || m_written < m_queued; });
        if (m_stopping) return;
        const size_t slot = m_written % m_depth;
        // Unlocked so the caller can fill meanwhile; this slot stays taken until m_written
        // advances.
        hold.unlock();
        const int error = m_file.Write(m_buffers[slot].get(), m_sizes[slot]);
        hold.lock();
        if (error != 0) {
            m_error = error;
            m_changed.notify_all();
            return;
        }
        ++m_written;
        m_changed.notify_all();
    }
}

}  // namespace vorn
