// "Done" means durable, as a system-call trace of vorn-cli shows it: each output's data is
// flushed, then it is renamed to its name (or, written without a name, linked to it), then its
// folder is flushed, and only then is its status line written. And a SIGBUS sent to a run takes
// its default action: nothing in the program catches it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "testing/test_support.h"
#include "tests/cli_test_support.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

// One system call of the trace: where it began and where its result came (the same line unless
// another thread's call came in between).
struct Call {
    size_t begin = 0, end = 0;
    std::string text;
};

// strace -f output: "PID name(args) = r", or "PID name(args <unfinished ...>" then
// "PID <... name resumed>...) = r".
std::vector<Call> ReadTrace(const fs::path& path) {
    std::vector<Call> calls;
    std::map<std::string, size_t> open;  // pid -> call not finished yet
    std::ifstream file(path);
    std::string line;
    for (size_t index = 0; std::getline(file, line); ++index) {
        const std::string pid = line.substr(0, line.find(' '));
        if (line.find("<unfinished ...>") != std::string::npos) {
            open[pid] = calls.size();
            calls.push_back({index, index, line});
        } else if (line.find(" resumed>") != std::string::npos && open.count(pid)) {
            calls[open[pid]].end = index;
            open.erase(pid);
        } else {
            calls.push_back({index, index, line});
        }
    }
    return calls;
}

// The first call at or after `from` whose text matches, or null.
const Call* Find(const std::vector<Call>& calls, const std::regex& pattern, size_t from = 0) {
    for (const auto& call : calls) {
        if (call.begin >= from && std::regex_search(call.text, pattern)) return &call;
    }
    return nullptr;
}

// Whether a call matching `pattern` begins at or after line `from` and ends before line `before`.
bool Exists(const std::vector<Call>& calls, const std::regex& pattern, size_t from, size_t before) {
    return std::any_of(calls.begin(), calls.end(), [&](const Call& call) {
        return call.begin >= from && call.end < before && std::regex_search(call.text, pattern);
    });
}

std::string Escaped(const std::string& text) { return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)"); }

bool HaveStrace() { return std::system("strace -V > /dev/null 2>&1") == 0; }

TEST(CliDurability, EachOutputIsFlushedRenamedAndItsFolderFlushedBeforeItIsReportedDone) {
    if (!HaveStrace()) GTEST_SKIP() << "strace is missing (scripts/setup.sh installs it)";
    test::ScratchFolder folder;
    const fs::path out = fs::canonical(folder.Path()) / "out";
    fs::create_directory(out);
    test::WriteFile(folder / "big.mp4", test::RandomBytes(3 << 20, 1));
    for (const char* name : {"a.mp4", "b.mp4", "c.mp4", "d.mp4"}) test::WriteFile(folder / name, test::RandomBytes(5000, 2));
    const struct {
        const char* what;
        std::vector<std::string> inputs;
        bool durable;
        bool named = false;  // temporary files under names, as where a folder has no unnamed files
    } cases[] = {
        {"one file", {"big.mp4"}, true},
        {"a batch", {"a.mp4", "big.mp4", "b.mp4", "c.mp4", "d.mp4"}, true},
        {"a batch with --no-sync: nothing flushed", {"a.mp4", "b.mp4"}, false},
        {"a batch, named temporary files", {"a.mp4", "big.mp4", "b.mp4"}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(out);
        fs::create_directory(out);
        // LeakSanitizer cannot run under a tracer: an instrumented vorn-cli runs without it here.
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string noLeakCheck = "ASAN_OPTIONS=" + (asan ? std::string(asan) + ":" : std::string()) + "detect_leaks=0";
        std::vector<std::string> args = {"-f", "-y", "-qq", "-s", "512", "-e", "trace=fdatasync,fsync,syncfs,rename,renameat2,linkat,write",
                                         "-E", noLeakCheck, "-E", std::string("VORN_NAMED_TEMPORARY_FILES=") + (c.named ? "1" : ""),
                                         "-o", (folder / "trace").string(), VORN_CLI_PATH};
        for (const auto& a : test::CliArgs("protect", {"--out", out.string()})) args.push_back(a);
        if (!c.durable) args.push_back("--no-sync");
        for (const auto& input : c.inputs) args.push_back((folder / input).string());
        const auto run = test::RunProgram("strace", args);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const auto calls = ReadTrace(folder / "trace");
        for (const auto& input : c.inputs) {
            const std::string name = fs::path(input).stem().string() + "_H.mp4";
            SCOPED_TRACE(name);
            // rename("<out>/.XXXXXXXX.vorn-partial", "<out>/a_H.mp4") = 0, or for a file written
            // without a name linkat(AT_FDCWD<...>, "/proc/self/fd/7", AT_FDCWD<...>, "<out>/a_H.mp4",
            // ...) = 0 and its writes on descriptor 7, shown as "7<<out>/#<inode>>(deleted)".
            const Call* rename = Find(calls, std::regex("rename(at2)?\\(.*\"([^\"]*\\.vorn-partial)\".*" + Escaped(name) + "\""));
            const Call* link = Find(calls, std::regex("linkat\\(AT_FDCWD[^,]*, \"/proc/self/fd/\\d+\".*" + Escaped(name) + "\""));
            ASSERT_TRUE(c.named ? rename && !link : link && !rename) << "named " << c.named;
            const Call* commit = rename ? rename : link;
            std::string written;  // the descriptor of the file written, as the trace shows it
            if (rename) {
                std::smatch partial;
                ASSERT_TRUE(std::regex_search(rename->text, partial, std::regex("\"([^\"]*\\.vorn-partial)\"")));
                written = "\\d+<[^>]*" + Escaped(fs::path(partial[1].str()).filename().string()) + ">";
            } else {
                std::smatch fd;
                ASSERT_TRUE(std::regex_search(link->text, fd, std::regex("/proc/self/fd/(\\d+)")));
                written = fd[1].str() + "<" + Escaped(out.string()) + "/#\\d+>";
            }
            const Call* reported = Find(calls, std::regex("^\\S+\\s+write\\(1<.*-> [^\"]*" + Escaped(name)));
            ASSERT_NE(reported, nullptr) << "no status line";
            // Its data is flushed by fdatasync on it, or by a flush of its whole file system
            // (syncfs) made after its last write. A descriptor's number is used again once
            // closed: the last write on it before the commit is this file's.
            const Call* lastWrite = nullptr;
            for (const auto& call : calls) {
                if (call.begin < commit->begin && std::regex_search(call.text, std::regex("write\\(" + written))) {
                    lastWrite = &call;
                }
            }
            ASSERT_NE(lastWrite, nullptr);
            // Several workers flush at once (--jobs), so what counts is that some flush fits
            // between the two events, not the first one after the earlier event.
            const std::regex dataFlushes("(fdatasync\\(" + written + "|syncfs\\()");
            const std::regex folderFlushes("fsync\\(\\d+<" + Escaped(out.string()) + ">[) ]");
            const bool dataFlushed = Exists(calls, dataFlushes, lastWrite->end + 1, commit->begin);
            const bool folderFlushed = Exists(calls, folderFlushes, commit->end + 1, reported->begin);
            if (!c.durable) {
                EXPECT_EQ(Find(calls, dataFlushes), nullptr);
                EXPECT_EQ(Find(calls, folderFlushes), nullptr);
                continue;
            }
            EXPECT_TRUE(dataFlushed) << "no flush of its data between its last write and its rename";
            EXPECT_TRUE(folderFlushed) << "no flush of its folder between its rename and its report";
        }
    }
}

// A SIGBUS that another process sends ends the run as the default action does; a handler that
// swallowed it would let the run go on as if nothing had happened.
TEST(CliDurability, BusErrorSentDuringABatchTakesItsDefaultAction) {
    test::ScratchFolder folder;
    const auto big = folder / "big.bin";
    test::WriteFile(big, {});
    fs::resize_file(big, 2ull << 30);  // sparse: costs no disk
    // Under a sanitizer, its own SIGBUS handler would take the signal first.
    std::vector<std::string> environment;
    for (const char* name : {"ASAN_OPTIONS", "TSAN_OPTIONS"}) {
        const char* options = std::getenv(name);
        environment.push_back(std::string(name) + "=" + (options ? std::string(options) + ":" : "") + "handle_sigbus=0");
    }
    const pid_t child = test::StartProgram(VORN_CLI_PATH,
                                           test::CliArgs("protect", {"--out", folder.Path().string(), big.string()}),
                                           {}, environment);
    ASSERT_GT(child, 0);
    const bool writing = test::WaitForFilesBeingWritten(folder.Path(), 1) == 1;  // in the middle of its work
    ::kill(child, writing ? SIGBUS : SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(writing) << "vorn-cli never started writing";
    ASSERT_TRUE(WIFSIGNALED(status)) << "the signal was swallowed; exit code " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGBUS);
}

}  // namespace
}  // namespace vorn
