// An input over 4 GiB: every count is 64-bit. The input is sparse with a few marker blocks, the
// output is real (4 GiB of disk for a minute), so this runs once and only with room to spare.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "engine/protected_file.h"
#include "testing/test_support.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kGiB = int64_t{1} << 30;

bool WriteAt(int fd, const std::vector<uint8_t>& bytes, int64_t offset) {
    return ::pwrite(fd, bytes.data(), bytes.size(), offset) == static_cast<ssize_t>(bytes.size());
}

std::vector<uint8_t> ReadAt(int fd, size_t size, int64_t offset) {
    std::vector<uint8_t> bytes(size);
    if (::pread(fd, bytes.data(), size, offset) != static_cast<ssize_t>(size)) bytes.clear();
    return bytes;
}

TEST(LargeFile, Over4GiBIsEncryptedWholeWithTheTrailerAtItsEnd) {
    test::ScratchFolder folder;
    struct statvfs disk {};
    ASSERT_EQ(::statvfs(folder.Path().c_str(), &disk), 0);
    const auto freeBytes = static_cast<int64_t>(disk.f_bavail) * static_cast<int64_t>(disk.f_frsize);
    if (freeBytes < 10 * kGiB) GTEST_SKIP() << "needs 10 GiB free in " << folder.Path() << ", has " << freeBytes / kGiB;

    const int64_t size = 4 * kGiB + 32 * 3 + 5;
    // Marker blocks on both sides of 2 GiB and 4 GiB and at the end; a zero block in a hole.
    const std::vector<int64_t> markerOffsets = {0, 2 * kGiB - 32, 2 * kGiB, 4 * kGiB - 32, 4 * kGiB, 4 * kGiB + 64};
    const int64_t holeOffset = 3 * kGiB + 32 * 1001;
    const auto tail = test::RandomBytes(5, 99);
    {
        const int fd = ::open((folder / "in").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, size), 0);
        for (size_t i = 0; i < markerOffsets.size(); ++i) {
            ASSERT_TRUE(WriteAt(fd, test::RandomBytes(32, static_cast<uint32_t>(i + 1)), markerOffsets[i]));
        }
        ASSERT_TRUE(WriteAt(fd, tail, size - 5));
        ::close(fd);
    }

    Key256 contentKey{}, maskSource{};
    contentKey.fill(0x42);
    maskSource.fill(0x17);
    maskSource[3] = 0x99;
    ContentCipher.SetKey(contentKey, false);
    g_stopRequested = false;
    ProtectionTrailer trailer;
    trailer.templateValue = 7;
    trailer.templateNumber = 4096;
    test::RecordingTarget target;
    ASSERT_EQ(EncryptFile((folder / "in").string(), (folder / "out").string(), trailer, maskSource, &target), ENCRYPT_OK);
    fs::remove(folder / "in");
    EXPECT_EQ(target.log, test::BlockProcedureProgress(size)) << "percentages over the full length";

    const int fd = ::open((folder / "out").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(fs::file_size(folder / "out"), static_cast<uintmax_t>(size + 64));
    const auto expectedTrailer = trailer.Serialize();
    EXPECT_EQ(ReadAt(fd, 64, size), std::vector<uint8_t>(expectedTrailer.begin(), expectedTrailer.end()));
    EXPECT_EQ(ReadAt(fd, 5, size - 5), tail) << "the short last chunk stays in clear";

    BlockCipher decryptor;
    decryptor.SetKey(contentKey, true);
    auto decryptAt = [&](int64_t offset) {
        auto block = ReadAt(fd, 32, offset);
        if (block.size() != 32) return block;
        decryptor.DecryptMaskedBlocks(block.data(), block.data(), 1, maskSource);
        return block;
    };
    for (size_t i = 0; i < markerOffsets.size(); ++i) {
        EXPECT_EQ(decryptAt(markerOffsets[i]), test::RandomBytes(32, static_cast<uint32_t>(i + 1))) << markerOffsets[i];
    }
    EXPECT_EQ(decryptAt(holeOffset), std::vector<uint8_t>(32, 0));
    ::close(fd);
    fs::remove(folder / "out");
}

}  // namespace
}  // namespace vorn
