// The writing thread of a large input's chunks: every chunk lands in order, a failed write is
// reported to the filling side, and dropping the writer mid-stream neither hangs nor writes on.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include "engine/chunk_writer.h"
#include "testing/test_support.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

TEST(ChunkWriter, WritesEveryChunkInOrderOrReportsTheFirstFailure) {
    test::ScratchFolder folder;
    constexpr size_t kChunk = 4096, kChunks = 300;
    // 300 * 4096 - 1000 = 1,227,800 bytes, so the last chunk has 3096 and a short Submit is
    // covered too.
    const auto content = test::RandomBytes(kChunk * kChunks - 1000, 5);
    const struct {
        const char* target;
        // Every write to /dev/full fails with ENOSPC.
        int error;
    } cases[] = {{"file", 0}, {"/dev/full", ENOSPC}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const std::string path = c.error ? c.target : (folder / c.target).string();
        platform::File file;
        ASSERT_EQ(platform::OpenForRewriting(path, file), 0);
        {
            ChunkWriter writer(file, kChunk, 3);
            bool refused = false;
            for (size_t at = 0; at < content.size(); at += kChunk) {
                uint8_t* buffer = writer.NextBuffer();
                if (!buffer) {
                    refused = true;
                    break;
                }
                const size_t bytes = std::min(kChunk, content.size() - at);
                std::memcpy(buffer, content.data() + at, bytes);
                writer.Submit(bytes);
            }
            EXPECT_EQ(writer.Finish(), c.error);
            // With the first write failing, m_written stays 0, so at most three buffers are handed
            // out. The fourth NextBuffer can only wait for the error and return null, well before
            // the 300 chunks run out.
            EXPECT_EQ(refused, c.error != 0) << "a failed write stops the filling side";
        }
        file.Close();
        if (!c.error) {
            EXPECT_EQ(test::ReadFile(path), content);
        }
    }
}

TEST(ChunkWriter, DroppedMidStreamWritesNoMore) {
    test::ScratchFolder folder;
    const fs::path path = folder / "out";
    for (int round = 0; round < 50; ++round) {
        platform::File file;
        ASSERT_EQ(platform::OpenForRewriting(path.string(), file), 0);
        {
            ChunkWriter writer(file, 65536, 4);
            // Zero to six chunks against four buffers: from the fifth on, NextBuffer may have to
            // wait for a write.
            for (int i = 0; i < round % 7; ++i) {
                std::memset(writer.NextBuffer(), 'x', 65536);
                writer.Submit(65536);
            }
        }
        const auto size = fs::file_size(path);
        // The destructor joins the thread, so a write already begun is completed and the file ends
        // on a whole chunk. Queued chunks may be dropped, so the size has only an upper bound.
        EXPECT_EQ(size % 65536, 0u);
        EXPECT_LE(size, static_cast<uintmax_t>(65536 * (round % 7)));
        // Gives a write still under way time to show as a changed size.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(fs::file_size(path), size) << "written after the writer was dropped";
    }
}

}  // namespace
}  // namespace vorn
