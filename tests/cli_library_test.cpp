// vorn-cli protect as scripts and schedulers drive it over a library: input lists, one JSON
// object per file, --skip-done, and the signals a scheduler or a closed terminal sends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/partial_file.h"
#include "testing/coarse_time_disk.h"
#include "testing/test_support.h"
#include "tests/cli_test_support.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace std::string_literals;

// These cases follow the files one after another, in the list's order; files protected at once
// (--jobs) have tests of their own.
std::vector<std::string> ProtectArgs(std::vector<std::string> extra) {
    extra.insert(extra.begin(), {"--jobs", "1"});
    return test::CliArgs("protect", extra);
}

using test::RunCli;
using test::RunCliWithInput;

// Every line of a --json run's output as an object; a line that is not JSON fails the test.
std::vector<Json> JsonLines(const std::string& output) {
    std::vector<Json> objects;
    std::istringstream stream(output);
    for (std::string line; std::getline(stream, line);) {
        try {
            objects.push_back(Json::parse(line));
        } catch (const Json::parse_error& error) {
            ADD_FAILURE() << "not a JSON line: " << line << " (" << error.what() << ")";
        }
    }
    return objects;
}

// The per-file objects' "input" and "status", in order, and the header and summary (the first
// and last lines).
struct JsonRun {
    std::vector<std::pair<std::string, std::string>> statuses;
    std::vector<Json> files;
    Json header;
    Json summary;
};

JsonRun ReadJsonRun(const std::string& output) {
    JsonRun run;
    auto objects = JsonLines(output);
    if (objects.size() < 2 || !objects.front().contains("run") || !objects.back().contains("summary")) {
        ADD_FAILURE() << "no header line first and summary line last: " << output;
        return run;
    }
    run.header = objects.front();
    run.summary = objects.back();
    objects.pop_back();
    objects.erase(objects.begin());
    for (const auto& object : objects) {
        run.statuses.emplace_back(fs::path(object.at("input").get<std::string>()).filename().string(),
                                  object.at("status").get<std::string>());
    }
    run.files = std::move(objects);
    return run;
}

using Statuses = std::vector<std::pair<std::string, std::string>>;

class CliLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"a.mp4", "b.mp4", "c\nd.mp4"}) {
            test::WriteFile(m_folder / name, test::RandomBytes(3000, name[0]));
        }
        fs::create_directory(m_out);
    }
    std::string In(const std::string& name) const { return (m_folder / name).string(); }
    test::ScratchFolder m_folder;
    fs::path m_out = m_folder / "out";
};

// Lists name their paths one per line or NUL-separated, after the command line's; empty entries
// are ignored, and a list that cannot be read stops the run before any work.
TEST_F(CliLibrary, InputListsAreReadLineByLineOrNulSeparated) {
    const struct {
        const char* label;
        std::string list;  // "{dir}" stands for the folder of the inputs
        std::vector<std::string> options;
        int exitCode;
        Statuses statuses;  // empty with exit code 2: nothing run
        std::string message;
    } cases[] = {
        {"lines with blanks, last without newline", "\n{dir}a.mp4\n\n\n{dir}b.mp4", {}, 0,
         {{"a.mp4", "done"}, {"b.mp4", "done"}}, ""},
        {"NUL-separated keeps a newline in a name", "{dir}c\nd.mp4\0\0{dir}a.mp4\0"s, {"-0"}, 0,
         {{"c\nd.mp4", "done"}, {"a.mp4", "done"}}, ""},
        {"command line first, then the list", "{dir}a.mp4\n", {"{dir}b.mp4"}, 0,
         {{"b.mp4", "done"}, {"a.mp4", "done"}}, ""},
        {"a listed file twice and a missing one", "{dir}a.mp4\n{dir}missing.mp4\n{dir}a.mp4\n", {}, 1,
         {{"a.mp4", "done"}, {"missing.mp4", "failed"}}, ""},
        {"an empty list is nothing to do", "\n\n", {}, 0, {}, ""},
        {"a line is the path as it stands, spaces too", " {dir}a.mp4\n", {}, 1, {{"a.mp4", "failed"}}, ""},
        {"-0 without a list", "", {"-0", "{dir}a.mp4"}, 2, {}, "-0 applies to --inputs-from only"},
        {"a -print0 list read without -0 names -0", "{dir}a.mp4\0{dir}b.mp4\0"s, {}, 2, {},
         ", line 1: a NUL byte: a list made with find -print0 is read with -0"},
        {"a binary file as a list", std::string("\x7f" "ELF\x02\x01\x01\0\0\0", 10) + "\n{dir}a.mp4\n", {}, 2, {},
         ", line 1: a NUL byte"},
        {"a byte-order mark of a Windows editor is dropped", "\xEF\xBB\xBF{dir}a.mp4\n{dir}b.mp4\n", {}, 0,
         {{"a.mp4", "done"}, {"b.mp4", "done"}}, ""},
        {"a path over the system's limit names its line", "{dir}a.mp4\n" + std::string(5000, 'x') + "\n", {}, 2,
         {}, ", line 2: a path longer than the system's limit of 4095 bytes"},
        {"a path over the limit in a -0 list names its entry", "\0\0"s + std::string(4096, 'x'), {"-0"}, 2, {},
         ", entry 3: a path longer than the system's limit of 4095 bytes"},
    };
    const std::string dir = (m_folder / "").string();
    auto withFolder = [&](std::string text) {
        for (size_t at; (at = text.find("{dir}")) != std::string::npos;) text.replace(at, 5, dir);
        return text;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(m_out);
        fs::create_directory(m_out);
        const auto list = m_folder / "list";
        const std::string text = withFolder(c.list);
        test::WriteFile(list, std::vector<uint8_t>(text.begin(), text.end()));
        std::vector<std::string> args = {"--json", "--out", m_out.string()};
        for (const auto& option : c.options) args.push_back(withFolder(option));
        if (!c.list.empty()) args.insert(args.begin(), {"--inputs-from", list.string()});
        const auto result = RunCli(ProtectArgs(args));
        EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
        if (c.exitCode == 2) {
            EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
            EXPECT_TRUE(fs::is_empty(m_out)) << "nothing may be written when a list is refused";
            continue;
        }
        const auto run = ReadJsonRun(result.output);
        EXPECT_EQ(run.statuses, c.statuses) << result.output;
        EXPECT_EQ(run.summary.value("files", -1), static_cast<int>(c.statuses.size()));
    }
}

TEST_F(CliLibrary, InputListFromStandardInputOrUnreadable) {
    const std::string first = In("a.mp4") + "\n", second = In("b.mp4") + "\n";
    test::WriteFile(m_folder / "list", std::vector<uint8_t>(first.begin(), first.end()));
    test::WriteFile(m_folder / "second", std::vector<uint8_t>(second.begin(), second.end()));
    // Two lists, the first one standard input, read in turn.
    const auto fromStdin = RunCliWithInput(m_folder / "list",
                                           ProtectArgs({"--json", "--inputs-from", "-", "--inputs-from",
                                                        (m_folder / "second").string(), "--out", m_out.string()}));
    EXPECT_EQ(fromStdin.exitCode, 0) << fromStdin.output;
    EXPECT_EQ(ReadJsonRun(fromStdin.output).statuses, (Statuses{{"a.mp4", "done"}, {"b.mp4", "done"}}));

    const struct {
        std::string list;
        std::string message;
    } unreadable[] = {
        {In("no-such-list"), "cannot read the input list " + In("no-such-list") + ": No such file or directory"},
        {m_folder.Path().string(), "a folder, not a file"},
    };
    fs::remove_all(m_out);
    fs::create_directory(m_out);
    for (const auto& c : unreadable) {
        const auto result = RunCli(ProtectArgs({"--inputs-from", c.list, "--out", m_out.string(), In("a.mp4")}));
        EXPECT_EQ(result.exitCode, 2) << result.output;
        EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
    }
    EXPECT_TRUE(fs::is_empty(m_out)) << "nothing may be written when a list cannot be read";
}

// Each file's object says what happened to it; a name that is not UTF-8 keeps its exact bytes
// in the *_hex fields and the line stays valid JSON.
TEST_F(CliLibrary, JsonObjectsForDoneFailedSkippedAndAnOddName) {
    const std::string odd = "odd\xff\xfe \"q\\\n\t\x01\xc3\xa9.mp4";  // invalid UTF-8, quotes, controls, é
    test::WriteFile(m_folder / odd, test::RandomBytes(1000, 5));
    ASSERT_EQ(RunCli(ProtectArgs({"--out", m_out.string(), In("b.mp4")})).exitCode, 0);

    const auto result = RunCli(ProtectArgs({"--json", "--skip-done", "--out", m_out.string(), In("a.mp4"),
                                            In("missing.mp4"), In("b.mp4"), In(odd)}));
    EXPECT_EQ(result.exitCode, 1) << result.output;
    const auto run = ReadJsonRun(result.output);
    ASSERT_EQ(run.files.size(), 4u) << result.output;
    const std::string out = (m_out / "").string();
    const Json expected[] = {
        {{"input", In("a.mp4")}, {"output", out + "a_H.mp4"}, {"status", "done"}, {"reason", nullptr},
         {"reason_text", nullptr}, {"bytes", 3000}},
        {{"input", In("missing.mp4")}, {"output", out + "missing_H.mp4"}, {"status", "failed"},
         {"reason", "input-unreadable"}, {"reason_text", "input cannot be read"}, {"bytes", 0}},
        {{"input", In("b.mp4")}, {"output", out + "b_H.mp4"}, {"status", "skipped"}, {"reason", "output-complete"},
         {"reason_text", "output already complete"}, {"bytes", 0}},
    };
    for (size_t i = 0; i < 3; ++i) {
        Json object = run.files[i];
        EXPECT_TRUE(object.at("seconds").is_number()) << object;
        object.erase("seconds");
        EXPECT_EQ(object, expected[i]);
    }
    const Json& oddObject = run.files[3];
    EXPECT_EQ(oddObject.at("status"), "done") << oddObject;
    const std::string oddInput = In(odd);
    EXPECT_EQ(test::FromHex(oddObject.at("input_hex").get<std::string>()),
              std::vector<uint8_t>(oddInput.begin(), oddInput.end()));
    const std::string oddOutput = out + "odd\xff\xfe \"q\\\n\t\x01\xc3\xa9_H.mp4";
    EXPECT_EQ(test::FromHex(oddObject.at("output_hex").get<std::string>()),
              std::vector<uint8_t>(oddOutput.begin(), oddOutput.end()));
    EXPECT_TRUE(fs::exists(oddOutput));
    // The readable field has U+FFFD for each byte that is not UTF-8 and keeps the rest.
    EXPECT_NE(oddObject.at("input").get<std::string>().find("odd\xef\xbf\xbd\xef\xbf\xbd \"q\\\n\t\x01\xc3\xa9.mp4"),
              std::string::npos);
    EXPECT_FALSE(run.files[0].contains("input_hex"));
    EXPECT_EQ(run.summary, (Json{{"summary", true}, {"files", 4}, {"done", 2}, {"failed", 1}, {"skipped", 1},
                                 {"stopped", 0}, {"bytes", 4000}, {"seconds", run.summary.at("seconds")},
                                 {"exit_code", 1}, {"run", run.header.at("run")}}));
}

// --skip-done leaves out only an output that is this template's protected form of this input;
// anything else is made again. Never on the name alone: what holds the output's name is replaced
// only when it is this input's own earlier output as it was made, else it stays and the input is
// made into the next free name.
TEST_F(CliLibrary, SkipDoneSkipsOnlyAMatchingOutput) {
    const fs::path input = m_folder / "a.mp4";
    const fs::path output = m_out / "a_H.mp4";
    auto setAge = [](const fs::path& path, const fs::path& like, long deltaNs) {
        struct stat info {};
        ::stat(like.c_str(), &info);
        struct timespec times[2] = {info.st_atim, info.st_mtim};
        times[1].tv_nsec += deltaNs;
        if (times[1].tv_nsec < 0) times[1].tv_nsec += 1000000000, --times[1].tv_sec;
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    };
    // The development provisioning with every key replaced: the same templates, other keys.
    const fs::path otherKeys = m_folder / "other-keys.ini";
    {
        const auto dev = test::ReadFile(test::DevelopmentProvisioningPath());
        std::istringstream lines(std::string(dev.begin(), dev.end()));
        std::string text;
        for (std::string line; std::getline(lines, line);) {
            const auto equals = line.find('=');
            if (line.find("Key=") != std::string::npos || line.find("Table=") != std::string::npos) {
                std::reverse(line.begin() + static_cast<long>(equals) + 1, line.end());
            }
            text += line + "\n";
        }
        test::WriteFile(otherKeys, std::vector<uint8_t>(text.begin(), text.end()));
        ASSERT_NE(text, std::string(dev.begin(), dev.end()));
    }
    auto patch = [](const fs::path& path, std::function<void(std::vector<uint8_t>&)> change) {
        auto bytes = test::ReadFile(path);
        change(bytes);
        test::WriteFile(path, bytes);
    };
    const struct {
        const char* label;
        std::vector<std::string> madeWith;  // options of the earlier run; "none": no earlier run,
                                            // "future": the input's time a year ahead first
        std::function<void()> afterwards;   // what happened to the output since; may be null
        bool skipDone;
        const char* status;
        bool passedBy = false;  // what holds the output's name stays; the input goes to "a (2)_H.mp4"
    } cases[] = {
        {"matching output", {}, nullptr, true, "skipped"},
        {"matching output without --skip-done", {}, nullptr, false, "done"},
        {"no output yet", {"none"}, nullptr, true, "done"},
        {"other template", {"--plate", "premium"}, nullptr, true, "done"},
        {"same number, other code", {}, [&] { patch(output, [](auto& f) { f[f.size() - 64 + 16] ^= 1; }); }, true,
         "done", true},
        {"one byte short", {}, [&] { patch(output, [](auto& f) { f.erase(f.begin()); }); }, true, "done", true},
        {"input grew since", {}, [&] { patch(input, [](auto& f) { f.push_back(1); }); }, true, "done"},
        {"input grew since, output's time changed", {},
         [&] { patch(input, [](auto& f) { f.push_back(1); }); setAge(output, input, 0); }, true, "done", true},
        {"output's time changed since", {}, [&] { setAge(output, input, 0); }, true, "done", true},
        {"only the name: a file of the right length", {"none"},
         [&] { test::WriteFile(output, test::RandomBytes(fs::file_size(input) + 64, 3)); }, true, "done", true},
        {"input refreshed as cp -p does: same size, its older time kept", {},
         [&] {
             struct stat before {};
             ::stat(input.c_str(), &before);
             test::WriteFile(input, test::RandomBytes(3000, 99));
             const struct timespec times[2] = {before.st_atim, before.st_mtim};
             ::utimensat(AT_FDCWD, input.c_str(), times, 0);
         },
         true, "done"},
        {"input's time in the future (a camera's clock)", {"future"}, nullptr, true, "skipped"},
        {"made under other built-in keys, same template", {"--provision", otherKeys.string()}, nullptr, true, "done"},
    };
    const fs::path numbered = m_out / "a (2)_H.mp4";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove(output);
        fs::remove(numbered);
        test::WriteFile(input, test::RandomBytes(3000, 1));
        const bool future = !c.madeWith.empty() && c.madeWith[0] == "future";
        if (future) {
            const struct timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 365 * 86400, 0}};
            ::utimensat(AT_FDCWD, input.c_str(), times, 0);
        }
        if (c.madeWith.empty() || c.madeWith[0] != "none") {
            auto args = future ? std::vector<std::string>{} : c.madeWith;
            args.insert(args.end(), {"--out", m_out.string(), input.string()});
            ASSERT_EQ(RunCli(ProtectArgs(args)).exitCode, 0);
        }
        if (c.afterwards) c.afterwards();
        const auto before = fs::exists(output) ? test::ReadFile(output) : std::vector<uint8_t>{};
        std::vector<std::string> args = {"--json", "--out", m_out.string(), input.string()};
        if (c.skipDone) args.insert(args.begin(), "--skip-done");
        const auto result = RunCli(ProtectArgs(args));
        EXPECT_EQ(result.exitCode, 0) << result.output;
        const auto run = ReadJsonRun(result.output);
        EXPECT_EQ(run.statuses, (Statuses{{"a.mp4", c.status}})) << result.output;
        ASSERT_EQ(run.files.size(), 1u);
        EXPECT_EQ(run.files[0].at("output"), (c.passedBy ? numbered : output).string());
        // Skipped or passed by: untouched. Done: now this template's complete protected file of the input.
        if (std::string(c.status) == "skipped" || c.passedBy) {
            EXPECT_EQ(test::ReadFile(output), before);
        }
        const auto verify =
            RunCli(test::CliArgs("verify", {"--source", input.string(), (c.passedBy ? numbered : output).string()}));
        EXPECT_NE(verify.output.find("OK: template 1001 (standard)"), std::string::npos) << verify.output;
    }
}

// Where file times are whole seconds, an input patched in the second of its protection keeps its
// times: its output's record is trusted only when the output was made after that second's slot,
// so the patched input is made again.
TEST_F(CliLibrary, SkipDoneMakesAgainAnInputPatchedInTheSecondOfItsProtection) {
    test::CoarseTimeDisk disk(m_folder.Path());
    if (!disk.Problem().empty()) {
        GTEST_SKIP() << "needs an ext4 file system of whole-second times, loop-mounted (" << disk.Problem() << ")";
    }
    const fs::path input = disk / "take.mov", output = disk / "out" / "take_H.mov";
    fs::create_directory(disk / "out");
    const auto run = [&] {
        const auto result = RunCli(ProtectArgs({"--json", "--skip-done", "--out", (disk / "out").string(), input.string()}));
        EXPECT_EQ(result.exitCode, 0) << result.output;
        return ReadJsonRun(result.output).statuses;
    };
    test::WaitForNextSecond();
    test::WriteFile(input, test::RandomBytes(1 << 20, 30));
    EXPECT_EQ(run(), (Statuses{{"take.mov", "done"}}));
    const auto patch = test::RandomBytes(4096, 31);
    const int fd = ::open(input.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, patch.data(), patch.size(), 1000), static_cast<ssize_t>(patch.size()));
    ::close(fd);

    EXPECT_EQ(run(), (Statuses{{"take.mov", "done"}})) << "skipped on a record of the content before the patch";
    const auto verify = RunCli(test::CliArgs("verify", {"--source", input.string(), output.string()}));
    EXPECT_EQ(verify.exitCode, 0) << verify.output;
    EXPECT_EQ(run(), (Statuses{{"take.mov", "skipped"}})) << "the output made again is trusted";
}

// --no-clobber keeps whatever holds an output path: two runs given inputs of one file name give
// one protected file and one failure, never the second file reported under the first's output.
TEST_F(CliLibrary, NoClobberKeepsAFileAtTheOutputPath) {
    const fs::path other = m_folder / "other";
    fs::create_directory(other);
    test::WriteFile(other / "a.mp4", test::RandomBytes(5000, 7));
    fs::create_directory(other / "take2");
    test::WriteFile(other / "take2" / "a.mp4", test::RandomBytes(3000, 8));  // the size of a.mp4
    const fs::path output = m_out / "a_H.mp4";
    const struct {
        const char* label;
        std::function<void()> before;   // what holds the output path beforehand
        std::vector<std::string> args;  // of the run under test, besides --json --out
        const char* status;
        const char* reason;
        std::string verifiesAgainst;    // the input the output then decrypts to; empty: not ours
    } cases[] = {
        {"nothing there", nullptr, {"--no-clobber", In("a.mp4")}, "done", nullptr, In("a.mp4")},
        {"someone else's file", [&] { test::WriteFile(output, {'x'}); }, {"--no-clobber", In("a.mp4")}, "failed",
         "output-exists", ""},
        {"another run's input of the same name", [&] { RunCli(ProtectArgs({"--out", m_out.string(), In("a.mp4")})); },
         {"--skip-done", "--no-clobber", (other / "a.mp4").string()}, "failed", "output-exists", In("a.mp4")},
        {"another take of the same name and size, made first",
         [&] { RunCli(ProtectArgs({"--out", m_out.string(), (other / "take2" / "a.mp4").string()})); },
         {"--skip-done", "--no-clobber", In("a.mp4")}, "failed", "output-exists", (other / "take2" / "a.mp4").string()},
        {"this input's complete output", [&] { RunCli(ProtectArgs({"--out", m_out.string(), In("a.mp4")})); },
         {"--skip-done", "--no-clobber", In("a.mp4")}, "skipped", "output-complete", In("a.mp4")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove(output);
        if (c.before) c.before();
        const auto before = fs::exists(output) ? test::ReadFile(output) : std::vector<uint8_t>{};
        std::vector<std::string> args = {"--json", "--out", m_out.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto result = RunCli(ProtectArgs(args));
        EXPECT_EQ(result.exitCode, std::string(c.status) == "failed" ? 1 : 0) << result.output;
        const auto run = ReadJsonRun(result.output);
        ASSERT_EQ(run.files.size(), 1u) << result.output;
        EXPECT_EQ(run.files[0].at("status"), c.status);
        EXPECT_EQ(run.files[0].at("reason"), c.reason ? Json(c.reason) : Json(nullptr));
        if (std::string(c.status) != "done") {
            EXPECT_EQ(test::ReadFile(output), before);
        }
        if (!c.verifiesAgainst.empty()) {
            const auto verify = RunCli(test::CliArgs("verify", {"--source", c.verifiesAgainst, output.string()}));
            EXPECT_EQ(verify.exitCode, 0) << verify.output;
        }
    }
}

// Runs racing over inputs of the same names into one output folder with --skip-done --no-clobber:
// each name ends with one output, made by one run from its own input; another run's input is
// never reported skipped on it, and a run that lost the race for its own input's name fails with
// output-exists. Every output a run reports done or skipped decrypts to that run's input.
TEST_F(CliLibrary, RacingRunsNeverSkipAnOutputOfAnotherInput) {
    constexpr int kNames = 48;
    const std::vector<std::string> takes = {"take1", "take2", "take3"};
    for (size_t t = 0; t < takes.size(); ++t) {
        fs::create_directory(m_folder / takes[t]);
        for (int i = 0; i < kNames; ++i) {
            // Equal sizes across the takes: a check of size, trailer and time cannot tell them apart.
            test::WriteFile(m_folder / takes[t] / ("s" + std::to_string(i) + ".wav"),
                            test::RandomBytes(2048, static_cast<uint32_t>(100 * t + i)));
        }
    }
    const struct {
        const char* label;
        std::vector<std::string> runs;  // the take each racing run protects; "-" first: in reverse order
    } cases[] = {
        {"two takes of the same names", {"take1", "take2"}},
        // The runs cross half way, so one reaches every later name after the other finished it.
        {"two takes, one in reverse order", {"take1", "-take2"}},
        {"the same take twice and another", {"take1", "-take1", "take3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(m_out);
        fs::create_directory(m_out);
        std::string command;
        for (size_t r = 0; r < c.runs.size(); ++r) {
            const bool reverse = c.runs[r][0] == '-';
            command += "\"$0\" protect --provision \"$1\" --plates \"$2\" --json --skip-done --no-clobber --out \"$3\"";
            for (int n = 0; n < kNames; ++n) {
                command += " \"$4/" + c.runs[r].substr(reverse ? 1 : 0) + "/s" +
                           std::to_string(reverse ? kNames - 1 - n : n) + ".wav\"";
            }
            command += " > \"$4/run" + std::to_string(r) + "\" 2>/dev/null & ";
        }
        command += "wait";
        const auto started = test::RunProgram("sh", {"-c", command, VORN_CLI_PATH, test::DevelopmentProvisioningPath(),
                                                     test::SamplePlatesPath(), m_out.string(), m_folder.Path().string()});
        ASSERT_EQ(started.exitCode, 0) << started.output;
        std::map<std::string, int> made;  // output name -> runs that report it done
        for (size_t r = 0; r < c.runs.size(); ++r) {
            const auto log = test::ReadFile(m_folder / ("run" + std::to_string(r)));
            const auto run = ReadJsonRun(std::string(log.begin(), log.end()));
            EXPECT_EQ(run.files.size(), static_cast<size_t>(kNames));
            for (const auto& file : run.files) {
                const std::string input = file.at("input"), output = file.at("output"), status = file.at("status");
                if (status == "failed") {
                    EXPECT_EQ(file.at("reason"), "output-exists") << file;
                    continue;
                }
                ASSERT_TRUE(status == "done" || status == "skipped") << file;
                if (status == "done") ++made[output];
                const auto verify = RunCli(test::CliArgs("verify", {"--source", input, output}));
                EXPECT_EQ(verify.exitCode, 0) << "run " << r << " reported " << status << ": " << file << "\n"
                                              << verify.output;
            }
        }
        EXPECT_EQ(made.size(), static_cast<size_t>(kNames));
        for (const auto& [output, runs] : made) EXPECT_EQ(runs, 1) << output;
    }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// A list without end (a device, a command that never stops) ends in an error within the run's
// bound, in bounded time and memory, before anything is written.
TEST_F(CliLibrary, EndlessListsEndInAnError) {
    const struct {
        const char* label;
        std::string source;  // a shell command whose output is the list
        std::vector<std::string> options;
        std::string message;
    } cases[] = {
        {"/dev/zero read with -0", "cat /dev/zero", {"-0"}, ": more than 256 MiB of lists in one run"},
        {"yes", "yes", {}, ": more than 1000000 paths in one run"},
        {"one endless line", "tr '\\0' x < /dev/zero", {}, ", line 1: a path longer than the system's limit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // 1 GiB of address space: a list held whole would run out long before the bound. A
        // sanitizer's shadow memory needs terabytes of address space, so there the bound on time
        // alone stands.
        std::string command = std::string(kSanitized ? "" : "ulimit -v 1048576; ") + c.source +
                              " | timeout 60 \"$0\" protect --provision \"$1\" --plates \"$2\" --out \"$3\" --inputs-from -";
        for (const auto& option : c.options) command += " " + option;
        const auto result = test::RunProgram("sh", {"-c", command, VORN_CLI_PATH, test::DevelopmentProvisioningPath(),
                                                    test::SamplePlatesPath(), m_out.string()});
        EXPECT_EQ(result.exitCode, 2) << result.output.substr(0, 2000);
        EXPECT_NE(result.output.find("vorn-cli: input list -" + c.message), std::string::npos)
            << result.output.substr(0, 2000);
        EXPECT_TRUE(fs::is_empty(m_out));
    }
}

// The recipe of docs/cli.md run again over a folder that holds the outputs beside their sources, and a
// killed run's temporary file: protected files are not protected again and leave the output
// names alone, the temporary file is no input, and every run ends with the same files.
TEST_F(CliLibrary, ReRunningARecipeOverItsOwnOutputsKeepsTheFilesAsTheyAre) {
    const fs::path lib = m_folder / "lib";
    fs::create_directories(lib / "sub");
    test::WriteFile(lib / "a.mp4", test::RandomBytes(5000, 21));
    test::WriteFile(lib / "b", test::RandomBytes(64, 22));
    test::WriteFile(lib / "sub" / "c.mp4", test::RandomBytes(100, 23));
    auto files = [&] {
        std::set<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(lib)) {
            if (entry.is_regular_file()) names.insert(fs::relative(entry.path(), lib).string());
        }
        return names;
    };
    const std::set<std::string> expectedFiles = {"a.mp4", "a_H.mp4", "b", "b_H", "sub/c.mp4", "sub/c_H.mp4"};
    const struct {
        const char* label;
        std::function<void()> before;
        std::vector<std::string> options;
        int done, skipped;
        std::map<std::string, std::string> reasons;  // of the skipped files, by name
    } runs[] = {
        {"first run", nullptr, {"--skip-done"}, 3, 0, {}},
        {"second run", nullptr, {"--skip-done"}, 0, 6,
         {{"a.mp4", "output-complete"}, {"a_H.mp4", "input-protected"}, {"b", "output-complete"},
          {"b_H", "input-protected"}, {"c.mp4", "output-complete"}, {"c_H.mp4", "input-protected"}}},
        {"third run, with a killed run's temporary file",
         [&] {
             // As a killed writer leaves it: unlocked, with the writer's mark.
             const auto leftover = lib / "sub" / ".Ab3dE6gH.vorn-partial";
             test::WriteFile(leftover, test::RandomBytes(700, 24));
             ASSERT_EQ(::setxattr(leftover.c_str(), kPartialMarkAttribute, "", 0, 0), 0);
         },
         {"--skip-done"}, 0, 6, {}},
        {"without --skip-done the sources are made again, the outputs left alone", nullptr, {}, 3, 3,
         {{"a_H.mp4", "input-protected"}, {"b_H", "input-protected"}, {"c_H.mp4", "input-protected"}}},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.label);
        if (run.before) run.before();
        std::string command = "cd \"$0\" && find lib -type f -print0 | \"$1\" protect --provision \"$2\" --plates \"$3\" "
                              "--inputs-from - -0 --json";
        for (const auto& option : run.options) command += " " + option;
        const auto result = test::RunProgram("sh", {"-c", command, m_folder.Path().string(), VORN_CLI_PATH,
                                                    test::DevelopmentProvisioningPath(), test::SamplePlatesPath()});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        const auto report = ReadJsonRun(result.output);
        EXPECT_EQ(report.summary.value("done", -1), run.done) << result.output;
        EXPECT_EQ(report.summary.value("skipped", -1), run.skipped) << result.output;
        EXPECT_EQ(report.summary.value("files", -1), run.done + run.skipped) << result.output;
        for (const auto& file : report.files) {
            const std::string name = fs::path(file.at("input").get<std::string>()).filename().string();
            if (!run.reasons.empty() && file.at("status") == "skipped") {
                EXPECT_EQ(file.at("reason"), run.reasons.at(name)) << file;
            }
            if (file.at("reason") == "input-protected") {
                EXPECT_TRUE(file.at("output").is_null()) << file;
            }
        }
        EXPECT_EQ(files(), expectedFiles);
        for (const auto& [source, output] : {std::pair{"a.mp4", "a_H.mp4"}, {"b", "b_H"}, {"sub/c.mp4", "sub/c_H.mp4"}}) {
            const auto verify = RunCli(test::CliArgs("verify", {"--source", (lib / source).string(),
                                        (lib / output).string()}));
            EXPECT_EQ(verify.exitCode, 0) << verify.output;
        }
    }
}

// vorn-cli run with standard output on `stdoutFd` and SIGPIPE ignored, as a shell's `trap '' PIPE`
// or a supervisor leaves it; standard error is returned.
test::RunResult RunCliWithStdout(int stdoutFd, const std::vector<std::string>& args, const fs::path& errors) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGPIPE, SIG_IGN);
        const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(stdoutFd, 1);
        ::dup2(fd, 2);
        std::vector<char*> argv = {const_cast<char*>(VORN_CLI_PATH)};
        for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(VORN_CLI_PATH, argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    const auto bytes = test::ReadFile(errors);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string(bytes.begin(), bytes.end())};
}

// A report that cannot be written is an error said on standard error, as coreutils say it, and a
// non-zero exit, never a success whose results are lost.
TEST_F(CliLibrary, AReportThatCannotBeWrittenIsAnError) {
    const int full = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    int closedPipe[2];
    ASSERT_EQ(::pipe(closedPipe), 0);
    ::close(closedPipe[0]);
    const std::vector<std::string> protect = ProtectArgs({"--out", m_out.string(), In("a.mp4"), In("b.mp4")});
    auto withJson = protect;
    withJson.insert(withJson.begin() + 1, "--json");
    const std::vector<std::string> verify = test::CliArgs("verify", {In("a.mp4")});
    const struct {
        const char* label;
        int fd;
        std::vector<std::string> args;
        std::string message;
        int exitCode;
    } cases[] = {
        {"status lines to a full disk", full, protect, "No space left on device", 1},
        {"JSON lines to a full disk", full, withJson, "No space left on device", 1},
        {"JSON lines to a closed pipe", closedPipe[1], withJson, "Broken pipe", 1},
        {"verify lines to a full disk", full, verify, "No space left on device", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto result = RunCliWithStdout(c.fd, c.args, m_folder / "errors");
        EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
        EXPECT_NE(result.output.find("vorn-cli: write error: " + c.message + "\n"), std::string::npos) << result.output;
    }
    ::close(full);
    ::close(closedPipe[1]);
}

// A scheduler's SIGTERM and a closed terminal's SIGHUP stop a run as Ctrl-C does: the file in
// hand is dropped, the rest is not started, each is reported "stopped", and the exit code is 1.
TEST_F(CliLibrary, TermHupAndIntStopTheRunAndDropTheFileInHand) {
    const auto big = m_folder / "big.bin";
    test::WriteFile(big, {});
    fs::resize_file(big, 1ull << 30);  // sparse: costs no disk
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        const auto log = m_folder / "log";
        const pid_t child = test::StartProgram(
            VORN_CLI_PATH,
            test::CliArgs("protect", {"--jobs", "1", "--json", "--out", m_out.string(), big.string(), In("a.mp4")}),
            log);
        ASSERT_GT(child, 0);
        const bool writing = test::WaitForFilesBeingWritten(m_out, 1) == 1;
        ::kill(child, writing ? signal : SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(writing) << "vorn-cli never started writing";
        ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal instead of stopping";
        EXPECT_EQ(WEXITSTATUS(status), 1);
        const auto bytes = test::ReadFile(log);
        const auto run = ReadJsonRun(std::string(bytes.begin(), bytes.end()));
        EXPECT_EQ(run.statuses, (Statuses{{"big.bin", "stopped"}, {"a.mp4", "stopped"}}));
        if (run.files.size() == 2) {
            EXPECT_EQ(run.files[0].at("reason"), "stopped");
            EXPECT_EQ(run.files[1].at("reason"), "not-started");
        }
        EXPECT_EQ(run.summary.value("stopped", -1), 2);
        EXPECT_EQ(run.summary.value("exit_code", -1), 1);
        EXPECT_TRUE(fs::is_empty(m_out)) << "the file in hand must be dropped, nothing else written";
    }
}

}  // namespace
}  // namespace vorn
