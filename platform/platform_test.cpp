// The platform interface as its callers use it, the same test on every system. Set-up goes
// through std::filesystem, so the checks are the platform's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "platform/folder_events.h"
#include "platform/path_text.h"
#include "platform/process.h"
#include "platform/sha256.h"

namespace fs = std::filesystem;
using namespace vorn::platform;

namespace {

// Gives each test a folder of its own under the system's temporary folder. Path, Put and Content
// all resolve a plain name against m_folder, so a test names a file once and reaches it both
// through the platform and through the standard library.
class PlatformTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        // The random number keeps test processes that run side by side out of each other's
        // folders.
        m_folder = fs::temp_directory_path() / ToPath("vorn-platform-" + std::to_string(random()));
        fs::create_directories(m_folder);
    }
    void TearDown() override {
        // The overload with an error code doesn't throw, so a folder that can't be removed won't
        // fail the test.
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }
    // A UTF-8 path in the test's folder, as callers hand them to the platform.
    std::string Path(const std::string& name) const {
        return ToText(m_folder / ToPath(name));
    }
    void Put(const std::string& name, const std::string& content) const {
        // The temporary stream is closed at the end of this statement, so the content is in the
        // file before the caller goes on. Binary mode keeps line ends as given.
        std::ofstream(m_folder / ToPath(name), std::ios::binary) << content;
    }
    // A missing file reads as an empty string, so a comparison with other content fails instead of
    // throwing.
    std::string Content(const std::string& name) const {
        std::ifstream in(m_folder / ToPath(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    fs::path m_folder;
};

TEST_F(PlatformTest, WritesAndReadsBackAFileUnderAChineseName) {
    const std::string name = "样片 一.mp4";
    File out;
    ASSERT_EQ(CreateNewFile(Path(name), out), 0);
    const std::string content = "0123456789abcdef";
    // Write returns an error code, not a count: 0 means that all 16 bytes were taken.
    ASSERT_EQ(out.Write(content.data(), content.size()), 0);
    EXPECT_EQ(out.FlushData(), 0);
    EXPECT_EQ(out.FlushFileSystem(), 0);
    EXPECT_EQ(out.CheckWriteBack(), 0);
    File second;
    // The name is taken even though the first handle is still open, and the refused call must
    // leave the content alone, which the comparison after Close shows.
    EXPECT_EQ(CreateNewFile(Path(name), second), EEXIST);
    ASSERT_EQ(out.Close(), 0);
    EXPECT_EQ(Content(name), content);

    File in;
    ASSERT_EQ(OpenForReading(Path(name), in), 0);
    char buffer[8];
    // Moves the position from 0 to 4, which the later reads build on.
    ASSERT_EQ(in.Read(buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    // A read at an offset leaves the position where it was.
    ASSERT_EQ(in.ReadAt(buffer, 8, 12), 4);
    // Eight bytes were asked for at offset 12 of 16, so only the last four come back.
    EXPECT_EQ(std::string(buffer, 4), "cdef");
    // An offset past the end counts as the end of the file, not as an error.
    EXPECT_EQ(in.ReadAt(buffer, 8, 100), 0);
    // The position is still 4, so this takes bytes 4 to 11 and leaves four for the next read.
    // After those, 0 marks the end.
    ASSERT_EQ(in.Read(buffer, 8), 8);
    EXPECT_EQ(std::string(buffer, 8), "456789ab");
    ASSERT_EQ(in.Read(buffer, 8), 4);
    EXPECT_EQ(in.Read(buffer, 8), 0);

    FileInfo info;
    ASSERT_EQ(in.Info(info), 0);
    EXPECT_TRUE(info.IsRegular());
    EXPECT_EQ(info.size, 16);
    EXPECT_EQ(info.links, 1u);
    const int64_t now = RealTimeNs();
    // The file's stamp may lie a little before or after the clock read here, hence the absolute
    // difference. A minute in nanoseconds doesn't fit in 32 bits, hence the int64_t.
    EXPECT_LT(std::llabs(info.modifiedNs - now), int64_t{60} * 1000000000);
    EXPECT_LT(std::llabs(info.changedNs - now), int64_t{60} * 1000000000);
}

TEST_F(PlatformTest, TellsOneFileByItsIdentityUnderEveryName) {
    Put("a", "one");
    // Both files hold the same bytes, so only their identity can tell them apart.
    Put("b", "one");
    fs::create_directory(m_folder / "sub");
    FileInfo a, b, aAgain, sub, absent;
    ASSERT_EQ(InfoOf(Path("a"), a), 0);
    ASSERT_EQ(InfoOf(Path("b"), b), 0);
    EXPECT_FALSE(a.SameFileAs(b));
    // The same file by its open handle, and by a new name and a second name. (Wine tells a
    // handle's volume by the name it was opened with, so the handle is asked before the rename.)
    File open;
    ASSERT_EQ(OpenForReading(Path("a"), open), 0);
    ASSERT_EQ(open.Info(aAgain), 0);
    EXPECT_TRUE(a.SameFileAs(aAgain));
    ASSERT_EQ(RenameReplacing(Path("a"), Path("renamed")), 0);
    ASSERT_EQ(InfoOf(Path("renamed"), aAgain), 0);
    EXPECT_TRUE(a.SameFileAs(aAgain));
    // A hard link is another name for the file itself, so LinkInfoOf finds a regular file here and
    // not a link, and the link count rises to 2.
    fs::create_hard_link(m_folder / "renamed", m_folder / "link");
    ASSERT_EQ(LinkInfoOf(Path("link"), aAgain), 0);
    EXPECT_TRUE(a.SameFileAs(aAgain));
    EXPECT_EQ(aAgain.links, 2u);

    ASSERT_EQ(InfoOf(Path("sub"), sub), 0);
    EXPECT_TRUE(sub.IsFolder());
    EXPECT_EQ(InfoOf(Path("absent"), absent), ENOENT);
    // A missing parent folder must read the same as a missing file, so callers have one code to
    // check.
    EXPECT_EQ(InfoOf(Path("absent/deeper"), absent), ENOENT);
    File none;
    EXPECT_EQ(OpenForReading(Path("absent"), none), ENOENT);
}

TEST_F(PlatformTest, RefusesALinkWhenAskedNotToFollowIt) {
    Put("target", "content");
    std::error_code error;
    // The overload with an error code lets the test skip where the system or the account may not
    // create symbolic links.
    fs::create_symlink(m_folder / "target", m_folder / "link", error);
    if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
    File file;
    // ELOOP is the code for a link at the end of the path that was not to be followed. Here the
    // target exists and could be read, so the refusal comes from the link alone.
    EXPECT_EQ(OpenForReading(Path("link"), file, false), ELOOP);
    EXPECT_EQ(OpenForReading(Path("link"), file, true), 0);
    FileInfo info;
    // LinkInfoOf describes the link, while InfoOf below goes through it to the regular file.
    ASSERT_EQ(LinkInfoOf(Path("link"), info), 0);
    EXPECT_EQ(info.kind, FileKind::Link);
    ASSERT_EQ(InfoOf(Path("link"), info), 0);
    EXPECT_TRUE(info.IsRegular());
}

TEST_F(PlatformTest, RenamesReplacingOrNotAndRemoves) {
    Put("new", "new");
    Put("old", "old");
    // A refused rename must leave both names in place: "old" keeps its content, and "new" must
    // still be there for the replacing rename that follows.
    EXPECT_EQ(RenameWithoutReplacing(Path("new"), Path("old")), EEXIST);
    EXPECT_EQ(Content("old"), "old");
    EXPECT_EQ(RenameReplacing(Path("new"), Path("old")), 0);
    EXPECT_EQ(Content("old"), "new");

    EXPECT_EQ(RenameWithoutReplacing(Path("old"), Path("fresh")), 0);
    EXPECT_FALSE(fs::exists(m_folder / "old"));
    // The source was renamed away just before, so this fails with ENOENT. It must not touch
    // "fresh", which the next step still has to remove.
    EXPECT_EQ(RenameReplacing(Path("old"), Path("fresh")), ENOENT);
    EXPECT_EQ(RemoveFile(Path("fresh")), 0);
    EXPECT_EQ(RemoveFile(Path("fresh")), ENOENT);
    EXPECT_EQ(SyncFolder(ToText(m_folder)), 0);
}

TEST_F(PlatformTest, ReplacesAFileAReaderHoldsOpen) {
    Put("new", "new");
    Put("old", "old");
    File reader;
    ASSERT_EQ(OpenForReading(Path("old"), reader), 0);
    // The result is kept so that EACCES can skip the test while any other error fails it.
    const int replaced = RenameReplacing(Path("new"), Path("old"));
    // Windows before 10 1709, FAT and wine replace no open file.
    if (replaced == EACCES) GTEST_SKIP() << "the system replaces no file that is open";
    ASSERT_EQ(replaced, 0);
    EXPECT_EQ(Content("old"), "new");
    // The reader keeps the content it opened, as on POSIX systems.
    char buffer[3];
    // The name "old" now leads to the new file, but this handle still reads the replaced one from
    // its start.
    EXPECT_EQ(reader.Read(buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), "old");
}

TEST_F(PlatformTest, RenamesAFileItsWriterHoldsOpen) {
    File out;
    ASSERT_EQ(CreateNewFile(Path(".partial"), out), 0);
    ASSERT_EQ(out.Write("data", 4), 0);
    // Gives the rename something to replace, so "earlier" must not show up in the result.
    Put("final", "earlier");
    ASSERT_EQ(RenameReplacing(Path(".partial"), Path("final")), 0);
    // The handle belongs to the file and not to its name, so writing goes on at position 4 of what
    // is now "final", giving "data" and then "more".
    ASSERT_EQ(out.Write("more", 4), 0);
    ASSERT_EQ(out.Close(), 0);
    EXPECT_EQ(Content("final"), "datamore");
}

TEST_F(PlatformTest, LocksConflictBetweenTwoOpensOfOneFile) {
    File writer;
    ASSERT_EQ(CreateNewFile(Path("locked"), writer), 0);
    int error = 0;
    // Nothing else has this new file open, so a refusal here means that locks don't work, not that
    // there is a conflict.
    if (!writer.TryLock(true, error)) GTEST_SKIP() << "no locks here: " << ErrorText(error);
    File sweeper;
    ASSERT_EQ(OpenForReading(Path("locked"), sweeper), 0);
    // Both opens are in one process. A lock owned by the process would be granted here, so the
    // refusal shows that each open file holds its own lock, and that an exclusive lock keeps out
    // even a shared one.
    EXPECT_FALSE(sweeper.TryLock(false, error));
    // Either code may stand for a lock held elsewhere, depending on the system.
    EXPECT_TRUE(error == EAGAIN || error == EACCES) << ErrorText(error);
    // The lock goes with the writer's open file.
    writer.Close();
    EXPECT_TRUE(sweeper.TryLock(false, error)) << ErrorText(error);
}

TEST_F(PlatformTest, TellsWhetherAFileIsOpenForWriting) {
    Put("idle", "x");
    File reader;
    // Kept open during the question below, to show that a reader is not taken for a writer.
    ASSERT_EQ(OpenForReading(Path("idle"), reader), 0);
    const OpenForWriting idle = IsOpenForWriting(Path("idle"));
    File writer;
    ASSERT_EQ(CreateNewFile(Path("busy"), writer), 0);
    // The writer is in this very process and has written nothing yet; having the file open for
    // writing is enough.
    const OpenForWriting busy = IsOpenForWriting(Path("busy"));
    // Skips only if both answers are unknown. If just one is, the checks below fail, since a
    // system that can tell must do so in both cases.
    if (idle == OpenForWriting::Unknown && busy == OpenForWriting::Unknown) GTEST_SKIP() << "cannot tell here";
    EXPECT_EQ(idle, OpenForWriting::No);
    EXPECT_EQ(busy, OpenForWriting::Yes);
    writer.Close();
    EXPECT_EQ(IsOpenForWriting(Path("busy")), OpenForWriting::No);
}

TEST_F(PlatformTest, KeepsAttributesWithTheFile) {
    File file;
    ASSERT_EQ(CreateNewFile(Path("marked"), file), 0);
    std::string value;
    // Asked before any value is set, so the code tells a file system without attributes (ENOTSUP)
    // from a file that merely lacks this one (ENODATA).
    const int absent = file.GetAttribute("user.vorn.test", value);
    if (absent == ENOTSUP) GTEST_SKIP() << "the file system keeps no attributes";
    EXPECT_EQ(absent, ENODATA);
    ASSERT_EQ(file.SetAttribute("user.vorn.test", "a value"), 0);
    // An empty value is still a value: reading it must give 0 and "", not ENODATA.
    ASSERT_EQ(file.SetAttribute("user.vorn.empty", ""), 0);
    EXPECT_EQ(file.GetAttribute("user.vorn.test", value), 0);
    EXPECT_EQ(value, "a value");
    // The seven bytes of "a value" don't fit in 3, and that is reported rather than cut short.
    EXPECT_EQ(file.GetAttribute("user.vorn.test", value, 3), ERANGE);
    EXPECT_EQ(file.GetAttribute("user.vorn.empty", value), 0);
    EXPECT_EQ(value, "");
    // By name, and after a rename: the value goes with the file.
    ASSERT_EQ(RenameReplacing(Path("marked"), Path("moved")), 0);
    EXPECT_EQ(GetAttributeOf(Path("moved"), "user.vorn.test", value), 0);
    EXPECT_EQ(value, "a value");
    // The file has been renamed since it was opened, yet removal through the handle must show when
    // the attribute is next read under the new name.
    EXPECT_EQ(file.RemoveAttribute("user.vorn.test"), 0);
    EXPECT_EQ(file.RemoveAttribute("user.vorn.test"), ENODATA);
    EXPECT_EQ(GetAttributeOf(Path("moved"), "user.vorn.test", value), ENODATA);
    EXPECT_EQ(GetAttributeOf(Path("absent"), "user.vorn.test", value), ENOENT);
    // Values are not names in the folder.
    int names = 0;
    // The comma expression counts the entry and then returns true, which keeps the listing going.
    ListFolder(ToText(m_folder), [&](const FolderEntry&) { return ++names, true; });
    EXPECT_EQ(names, 1);
}

TEST_F(PlatformTest, ListsAFolder) {
    Put("one", "1");
    Put("二", "2");
    fs::create_directory(m_folder / "sub");
    std::vector<std::string> names;
    ASSERT_EQ(ListFolder(ToText(m_folder),
                         [&](const FolderEntry& entry) {
                             // The slash marks an entry reported as a folder, so the one list of
                             // names checks kinds as well.
                             names.push_back(entry.name + (entry.kindKnown && entry.kind == FileKind::Folder ? "/" : ""));
                             return true;
                         }),
              0);
    // A folder's entries come in no promised order. After sorting by bytes, the Chinese name comes
    // last, as its UTF-8 bytes lie above ASCII.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"one", "sub/", "二"}));
    int visited = 0;
    // Returning false ends the listing after the first entry, and a listing stopped by its visitor
    // still counts as a success.
    EXPECT_EQ(ListFolder(ToText(m_folder), [&](const FolderEntry&) { return ++visited, false; }), 0);
    EXPECT_EQ(visited, 1);
    // An empty folder gives 0, so it can be told from a missing one.
    EXPECT_EQ(ListFolder(Path("sub"), [](const FolderEntry&) { return true; }), 0);
    EXPECT_EQ(ListFolder(Path("absent"), [](const FolderEntry&) { return true; }), ENOENT);
    EXPECT_EQ(CheckFolderReadable(ToText(m_folder)), 0);
    EXPECT_NE(CheckFolderReadable(Path("one")), 0);  // ENOTDIR, or EACCES where it asks for search rights
    EXPECT_EQ(CheckFolderReadable(Path("absent")), ENOENT);
}

TEST_F(PlatformTest, ReachesFilesBeyondTheOldPathLimit) {
    std::string folder = ToText(m_folder);
    // Adds six levels of 61 bytes, 366 in all, which takes the path over the 260 characters of the
    // classic Windows limit while each single name stays short.
    for (int depth = 0; depth < 6; ++depth) folder += "/" + std::string(60, static_cast<char>('a' + depth));
    fs::create_directories(ToPath(folder));
    const std::string path = folder + "/长.bin";
    ASSERT_GT(path.size(), 300u);
    File out;
    ASSERT_EQ(CreateNewFile(path, out), 0);
    ASSERT_EQ(out.Write("x", 1), 0);
    out.Close();
    FileInfo info;
    ASSERT_EQ(InfoOf(path, info), 0);
    EXPECT_EQ(info.size, 1);
    // Both paths of the rename are beyond the limit, so each of them has to be handled as a long
    // one.
    EXPECT_EQ(RenameReplacing(path, path + ".2"), 0);
    EXPECT_EQ(RemoveFile(path + ".2"), 0);
}

TEST(PatternTest, MatchesAsTheShellDoes) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    // The table pins these rules: "*" matches nothing at all, a leading dot and also "/"; "?"
    // takes one whole character, not one byte; "]" placed first in a set is a member of it; "["
    // without a closing bracket stands for itself; a backslash makes the next character literal;
    // and case counts.
    const Case cases[] = {
        {"*.mp4", "film.mp4", true},       {"*.mp4", "film.mp4.part", false}, {"*.mp4", ".hidden.mp4", true},
        {"*", "", true},                   {"?", "", false},                  {"a*b*c", "axxbyyc", true},
        {"a*b*c", "axxbyy", false},        {"*a*", "banana", true},           {"?.avi", "片.avi", true},
        {"??.avi", "片.avi", false},       {"[abc]x", "bx", true},            {"[!abc]x", "bx", false},
        {"[^abc]x", "dx", true},           {"[a-c]", "b", true},              {"[a-c]", "d", false},
        {"[]]", "]", true},                {"[!]]", "a", true},               {"[[:digit:]]*", "7s", true},
        {"[[:digit:]]*", "s7", false},     {"[", "[", true},                  {"[a", "[a", true},
        {"\\*", "*", true},                {"\\*", "a", false},               {"*/x", "a/b/x", true},
        {"[一-龥]", "片", true},           {"FILM.MP4", "film.mp4", false},   {"*.mp4", "样片.mp4", true},
    };
    for (const Case& c : cases) EXPECT_EQ(MatchesPattern(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
}

TEST(Sha256Test, DigestsAsFips180Says) {
    // Writes the high half of each byte first, so 0xba becomes "ba".
    const auto Hex = [](const Sha256::Digest& digest) {
        std::string text;
        for (const uint8_t byte : digest) text += "0123456789abcdef"[byte >> 4], text += "0123456789abcdef"[byte & 15];
        return text;
    };
    Sha256 whole;
    whole.Add("abc", 3);
    // The result may be empty, so it is checked before it is read.
    const auto digest = whole.Finish();
    ASSERT_TRUE(digest);
    EXPECT_EQ(Hex(*digest), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Added in parts: the same digest.
    Sha256 parts;
    // These 56 bytes leave too little room in a 64-byte block for the padding and length, so the
    // digest has to run over into a second block.
    const std::string text = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    for (const char c : text) parts.Add(&c, 1);
    EXPECT_EQ(Hex(*parts.Finish()), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(ProcessTest, DescribesTheRunningProgram) {
    EXPECT_GE(UsableCores(), 1u);
    FileInfo own;
    const std::string folder = OwnExecutableFolder();
    // The folder's name ends in a separator, as checked below, and InfoOf has to accept it that
    // way.
    EXPECT_EQ(InfoOf(folder, own), 0) << folder;
    EXPECT_TRUE(own.IsFolder());
    EXPECT_TRUE(folder.ends_with('/') || folder.ends_with('\\')) << folder;
    EXPECT_TRUE(SystemSettingsPath().ends_with("vorn.ini"));
    // Windows names the user's display language as a tag ("en-US"); Linux leaves it to LANG.
    const std::string language = UserInterfaceLanguage();
#ifdef _WIN32
    EXPECT_GE(language.size(), 2u);
    // Rules out the POSIX spelling such as "en_US.UTF-8".
    EXPECT_EQ(language.find_first_of("_. "), std::string::npos) << language;
#else
    EXPECT_EQ(language, "");
#endif
    const int64_t before = RealTimeNs();
    SleepNs(2000000);
    // 2,000,000 ns are 2 ms: the sleep may run over but must not end early.
    EXPECT_GE(RealTimeNs() - before, 2000000);
    // Two codes must not fall back to one common text.
    EXPECT_NE(ErrorText(ENOSPC), ErrorText(ENODATA));
    EXPECT_EQ(ErrorText(ENOTSUP).find("Unknown"), std::string::npos);
    EXPECT_TRUE(IsOutOfHandles(EMFILE));
    EXPECT_FALSE(IsOutOfHandles(ENOENT));
    char name[] = "program";
    // The array has no closing null pointer, so the count of 1 is its only bound.
    char* argv[] = {name};
    EXPECT_FALSE(Utf8Arguments(1, argv).empty());
}

// Waits for events until `done` says it has seen enough or a few seconds have passed.
template <typename Done>
std::vector<FolderEvent> Collect(FolderEvents& events, Done done) {
    // Wait adds to this list rather than replacing it, so `done` judges everything seen so far.
    std::vector<FolderEvent> seen;
    // Waiting in slices of 200 ms lets the loop look at the deadline again when no event comes.
    // The steady clock is not moved by changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done(seen) && std::chrono::steady_clock::now() < deadline) EXPECT_EQ(events.Wait(200, nullptr, seen), 0);
    // After a timeout this holds whatever did come, and the caller's checks then report what is
    // missing.
    return seen;
}

// Tells whether an event for this name carries at least one of the given flags, so kMovedIn |
// kCreated accepts either.
bool Has(const std::vector<FolderEvent>& seen, const std::string& name, uint32_t flags) {
    for (const FolderEvent& event : seen) {
        if (event.name == name && (event.flags & flags)) return true;
    }
    return false;
}

TEST_F(PlatformTest, FollowsAFolderUntilWoken) {
    FolderEvents events;
    ASSERT_EQ(events.Open(), 0);
    fs::create_directory(m_folder / "in");
    // Watching starts here, so every change the test expects to see has to come after this call.
    const int watch = events.Follow(Path("in"));
    ASSERT_GE(watch, 0);

    Put("in/created.mp4", "data");
    // Written outside the followed folder, so only the move on the next line can report the file.
    Put("outside.mp4", "data");
    fs::rename(m_folder / "outside.mp4", m_folder / "in" / ToPath("移入.mp4"));
    fs::remove(m_folder / "in" / "created.mp4");
    // Waiting for the deletion is enough for created.mp4, since its creation comes earlier. That
    // is checked once collecting is over.
    const auto seen = Collect(events, [](const std::vector<FolderEvent>& got) {
        return Has(got, "移入.mp4", kMovedIn | kCreated) && Has(got, "created.mp4", kDeleted);
    });
    EXPECT_TRUE(Has(seen, "created.mp4", kCreated));
    // A move from another folder reads as a creation where the system tells no move (Windows).
    EXPECT_TRUE(Has(seen, "移入.mp4", kMovedIn | kCreated));
    EXPECT_TRUE(Has(seen, "created.mp4", kDeleted));
    // An overflow tells of lost events in general and not of one folder, so its watch number need
    // not match.
    for (const FolderEvent& event : seen) EXPECT_TRUE(event.watch == watch || (event.flags & kOverflow));

    Waker waker;
    ASSERT_EQ(waker.Error(), 0);
    // Woken before anyone waits: the wake has to be kept for the next Wait.
    waker.Wake();
    std::vector<FolderEvent> none;
    const auto start = std::chrono::steady_clock::now();
    // With -1 there is no timeout, so a lost wake could leave the test hanging here.
    EXPECT_EQ(events.Wait(-1, &waker, none), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // A wake lasts until it is drained; without this the next Wait would return at once instead of
    // waiting out its 50 ms.
    waker.Drain();
    EXPECT_EQ(events.Wait(50, &waker, none), 0);  // drained: back to a timeout
    events.Unfollow(watch);
}

TEST_F(PlatformTest, TellsThatAFollowedFolderWasRemoved) {
    FolderEvents events;
    ASSERT_EQ(events.Open(), 0);
    fs::create_directory(m_folder / "gone");
    const int watch = events.Follow(Path("gone"));
    ASSERT_GE(watch, 0);
    fs::remove(m_folder / "gone");
    // Windows removes a folder once its last handle is closed; wine shows it until then.
    FileInfo info;
    if (InfoOf(Path("gone"), info) == 0) GTEST_SKIP() << "a followed folder stays until it is let go";
    // Serves twice: it tells Collect when to stop, and then checks what was collected, which also
    // catches a timeout.
    const auto ended = [&](const std::vector<FolderEvent>& got) {
        for (const FolderEvent& event : got) {
            if (event.watch == watch && (event.flags & kFolderDeleted)) return true;
        }
        return false;
    };
    EXPECT_TRUE(ended(Collect(events, ended)));
}

}  // namespace
