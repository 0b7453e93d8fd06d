// The record an output carries of the input it was made from: --skip-done trusts an output only
// when the record names the input as it is now, the same keys and template, and the output as
// it was written. Each case below is a way a library's output goes stale while size, trailer and
// times still look right.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>

#include "cli/output_owner.h"
#include "cli/source_record.h"
#include "testing/coarse_time_disk.h"
#include "testing/test_support.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

std::array<uint8_t, 32> Keys(uint8_t seed, int32_t templateNumber = 1001) {
    Key256 content{}, mask{};
    content.fill(seed);
    mask.fill(static_cast<uint8_t>(seed + 1));
    ProtectionTrailer trailer;
    trailer.templateNumber = templateNumber;
    return cli::KeyFingerprint(content, mask, trailer);
}

TEST(SourceRecord, TextRoundTripsAndRejectsAnythingElse) {
    cli::SourceRecord record{{123456789012ull, 1048576, {1700000000, 5}, {-5, 999999999}}, Keys(7), 1048640,
                             {1700000001, 123456789}};
    const std::string text = record.Text();
    const auto parsed = cli::SourceRecord::Parse(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(parsed->Text(), text);
    EXPECT_TRUE(parsed->input == record.input);
    for (const std::string& bad : {text.substr(0, text.size() - 1), text + " ", "vorn-source 2" + text.substr(13),
                                   std::string(), text.substr(0, text.size() - 64) + std::string(64, 'G')}) {
        EXPECT_FALSE(cli::SourceRecord::Parse(bad)) << bad;
    }
}

// 197 bytes and the digits of the inode and the two sizes, while seconds have ten digits (until
// 2286): one length for every file would need padding, so it varies from file to file. The
// longest the fields allow still reads back.
TEST(SourceRecord, LengthIsTheFixedTextAndTheDigitsOfItsNumbers) {
    constexpr int64_t kNow = 1'700'000'000;
    const struct {
        uint64_t inode;
        int64_t size;
        int64_t seconds;
        size_t length;
    } cases[] = {
        {1234567, 3000, kNow, 212},
        {1234567, 100'000, kNow, 216},
        {12345678, 1'000'000'000, kNow, 225},
        {UINT64_MAX, INT64_MAX - 64, INT64_MIN, 285},
    };
    for (const auto& c : cases) {
        const timespec time{static_cast<time_t>(c.seconds), 999999999};
        const cli::SourceRecord record{{c.inode, c.size, time, time}, Keys(1), c.size + 64, time};
        const std::string text = record.Text();
        EXPECT_EQ(text.size(), c.length) << text;
        const auto parsed = cli::SourceRecord::Parse(text);
        ASSERT_TRUE(parsed) << text;
        EXPECT_EQ(parsed->Text(), text);
    }
}

TEST(SourceRecord, FingerprintTellsKeysAndTemplatesApart) {
    EXPECT_EQ(Keys(1), Keys(1));
    EXPECT_NE(Keys(1), Keys(2));
    EXPECT_NE(Keys(1, 1001), Keys(1, 1002));
}

class SourceRecordFiles : public ::testing::Test {
protected:
    // The output of `input` as the writer leaves it: content, then the record of the input's state
    // when its job started (`started`), written on the open file.
    void MakeOutput(const fs::path& input, const fs::path& output, const cli::InputState& started,
                    const std::array<uint8_t, 32>& keys) {
        test::WriteFile(output, test::RandomBytes(static_cast<size_t>(started.size) + kTrailerSize, 9));
        // An hour back, so that a later write shows in the time whatever the clock's granularity.
        SetModified(output, {::time(nullptr) - 3600, 0});
        platform::File file;
        ASSERT_EQ(platform::OpenForReading(output.string(), file), 0);
        ASSERT_EQ(cli::WriteSourceRecord(file, started, keys), 0) << "the test folder keeps no user attributes";
        (void)input;
    }
    static cli::InputState StateOf(const fs::path& path) {
        platform::FileInfo info;
        platform::InfoOf(path.string(), info);
        return cli::InputStateOf(info);
    }
    static void SetModified(const fs::path& path, struct timespec when) {
        const struct timespec times[2] = {{0, UTIME_OMIT}, when};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
    test::ScratchFolder m_folder;
};

TEST_F(SourceRecordFiles, AnOutputCountsOnlyForTheInputAsItIsNow) {
    const fs::path input = m_folder / "take.wav";
    const fs::path otherTake = m_folder / "other" / "take.wav";
    const fs::path output = m_folder / "take_H.wav";
    fs::create_directory(m_folder / "other");
    const struct {
        const char* label;
        std::function<void()> change;  // after the output was made; may be null
        std::array<uint8_t, 32> keys;  // of the run that checks
        const fs::path* checkedInput;
        bool counts;
    } cases[] = {
        {"made from this input, unchanged", nullptr, Keys(1), &input, true},
        {"another take of the same name and size", nullptr, Keys(1), &otherTake, false},
        {"other keys", nullptr, Keys(2), &input, false},
        {"other template", nullptr, Keys(1, 1002), &input, false},
        {"refreshed as cp -p does: same size, old time put back",
         [&] {
             const auto before = StateOf(input);
             test::WriteFile(input, test::RandomBytes(4096, 77));
             SetModified(input, before.modified);
         },
         Keys(1), &input, false},
        {"replaced as rsync -a does: a new file renamed over it",
         [&] {
             const auto before = StateOf(input);
             test::WriteFile(m_folder / "tmp", test::RandomBytes(4096, 78));
             SetModified(m_folder / "tmp", before.modified);
             fs::rename(m_folder / "tmp", input);
         },
         Keys(1), &input, false},
        {"time in the future (a camera's clock), unchanged", [&] { }, Keys(1), &input, true},
        {"output written over in place, the attribute kept",
         [&] { test::WriteFile(output, test::RandomBytes(4096 + kTrailerSize, 79)); }, Keys(1), &input, false},
        {"output cut short", [&] { fs::resize_file(output, 100); }, Keys(1), &input, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove(output);
        test::WriteFile(input, test::RandomBytes(4096, 1));
        test::WriteFile(otherTake, test::RandomBytes(4096, 2));
        if (std::string(c.label).find("future") != std::string::npos) {
            SetModified(input, {::time(nullptr) + 365 * 86400, 0});
        }
        MakeOutput(input, output, StateOf(input), Keys(1));
        if (c.change) c.change();
        EXPECT_EQ(cli::IsOutputOf(c.checkedInput->string(), output.string(), c.keys), c.counts);
    }
    // No record at all (a file system without user attributes, another program's file).
    test::WriteFile(output, test::RandomBytes(4096 + kTrailerSize, 3));
    EXPECT_FALSE(cli::IsOutputOf(input.string(), output.string(), Keys(1)));
}

// Whole-second times do not show a write within the slot of the input's last change (2 s, for
// FAT): a record is trusted only for an output completed after that slot.
TEST_F(SourceRecordFiles, WithWholeSecondTimesOnlyAnOutputMadeAfterTheSlotCounts) {
    test::CoarseTimeDisk disk(m_folder.Path());
    if (!disk.Problem().empty()) {
        GTEST_SKIP() << "needs an ext4 file system of whole-second times, loop-mounted (" << disk.Problem() << ")";
    }
    const fs::path input = disk / "take.wav", output = m_folder / "take_H.wav";
    test::WriteFile(input, test::RandomBytes(4096, 1));
    const auto started = StateOf(input);
    const time_t lastChange = started.changed.tv_sec;
    const struct {
        struct timespec outputModified;
        bool counts;
    } cases[] = {
        {{lastChange - 3600, 0}, false},
        {{lastChange, 500'000'000}, false},
        {{lastChange + 1, 999'999'999}, false},
        {{lastChange + 2, 0}, true},
        {{lastChange + 60, 0}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.outputModified.tv_sec - lastChange) + " s after the input's last change");
        test::WriteFile(output, test::RandomBytes(4096 + kTrailerSize, 9));
        SetModified(output, c.outputModified);
        platform::File file;
        ASSERT_EQ(platform::OpenForReading(output.string(), file), 0);
        ASSERT_EQ(cli::WriteSourceRecord(file, started, Keys(1)), 0);
        EXPECT_EQ(cli::IsOutputOf(input.string(), output.string(), Keys(1)), c.counts);
    }
}

// A file at an output path is this input's own earlier output only when its record names this
// very file: this version of it (whatever the device), or an earlier one of the same inode on the
// same device. Another disk's file of the same inode number (two fresh disks number alike) is not
// it, nor is a file without a record or with a trailer that is not one.
TEST_F(SourceRecordFiles, AnOutputIsThisInputsOwnOnlyByTheInputsIdentity) {
    const fs::path input = m_folder / "clip.mp4", output = m_folder / "clip_H.mp4";
    test::WriteFile(input, test::RandomBytes(1000, 1));
    platform::FileInfo info;
    ASSERT_EQ(platform::InfoOf(input.string(), info), 0);
    const InputVersion now = InputVersion::Of(info);
    InputVersion earlier = now;
    earlier.size -= 10, earlier.modifiedNs -= 5'000'000'000, earlier.changedNs -= 5'000'000'000;
    const struct {
        const char* label;
        InputVersion recorded;
        std::optional<uint64_t> device;  // of the attribute beside the record; nullopt: none
        bool trailer;
        cli::OutputHolder holder;
    } cases[] = {
        {"this version, its device", now, now.device, true, cli::OutputHolder::OwnOutput},
        {"this version, another machine's device number", now, now.device + 1, true, cli::OutputHolder::OwnOutput},
        {"this version, no device kept", now, std::nullopt, true, cli::OutputHolder::OwnOutput},
        {"an earlier version, its device", earlier, now.device, true, cli::OutputHolder::OwnOutput},
        {"an earlier version of the inode on another disk", earlier, now.device + 1, true, cli::OutputHolder::Other},
        {"an earlier version, no device kept", earlier, std::nullopt, true, cli::OutputHolder::Other},
        {"no trailer", now, now.device, false, cli::OutputHolder::Other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove(output);
        auto bytes = test::RandomBytes(static_cast<size_t>(c.recorded.size) + kTrailerSize, 9);
        if (c.trailer) std::memcpy(bytes.data() + bytes.size() - kTrailerSize, "LINUXGTK", 8);
        test::WriteFile(output, bytes);
        platform::File file;
        ASSERT_EQ(platform::OpenForReading(output.string(), file), 0);
        ASSERT_EQ(cli::WriteSourceRecord(file, cli::InputStateOf(c.recorded), Keys(1)), 0);
        if (c.device) {
            InputVersion on = c.recorded;
            on.device = *c.device;
            ASSERT_EQ(cli::WriteSourceDevice(file, on), 0);
        }
        EXPECT_EQ(cli::WhatHoldsOutput(output.string(), now), c.holder);
    }
    fs::remove(output);
    EXPECT_EQ(cli::WhatHoldsOutput(output.string(), now), cli::OutputHolder::Nothing);
}

}  // namespace
}  // namespace vorn
