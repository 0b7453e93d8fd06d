// What vorn-cli protect does with a file already at an output path: it is replaced only when it
// is this input's own earlier output; another input's output, a user's file or a file whose
// origin cannot be told stays, and the input takes the next free name. Also across runs of
// different lists (the finish-up of failed files, by one run or an array) and for one file under
// several names.
#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "testing/test_support.h"
#include "tests/cli_test_support.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The file objects of a --json run (the summary left out).
std::vector<Json> FileLines(const std::string& output) {
    std::vector<Json> files;
    std::istringstream stream(output);
    for (std::string line; std::getline(stream, line);) {
        const Json object = Json::parse(line, nullptr, false);
        if (object.is_object() && object.contains("input")) files.push_back(object);
    }
    return files;
}

std::vector<Json> Protect(const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"--jobs", "1", "--json"};
    args.insert(args.end(), extra.begin(), extra.end());
    return FileLines(test::RunCli(test::CliArgs("protect", args)).output);
}

void ExpectVerifies(const fs::path& input, const fs::path& output) {
    const auto verify = test::RunCli(test::CliArgs("verify", {"--source", input.string(), output.string()}));
    EXPECT_EQ(verify.exitCode, 0) << verify.output;
}

void WriteList(const fs::path& list, const std::vector<fs::path>& paths) {
    std::ofstream out(list);
    for (const auto& path : paths) out << path.string() << "\n";
}

class CliOverwrite : public ::testing::Test {
protected:
    test::ScratchFolder m_folder;
    fs::path m_out = m_folder / "out";
    void SetUp() override { fs::create_directory(m_out); }
};

// The input goes to the first name whose file, if any, is its own earlier output.
TEST_F(CliOverwrite, AFileAtTheOutputPathIsReplacedOnlyWhenItIsThisInputsOwnOutput) {
    const fs::path input = m_folder / "clip.mp4", other = m_folder / "other" / "clip.mp4";
    const fs::path plain = m_out / "clip_H.mp4", numbered = m_out / "clip (2)_H.mp4";
    fs::create_directory(other.parent_path());
    const struct {
        const char* label;
        std::function<void()> before;  // puts what holds the output path
        bool replaced;
    } cases[] = {
        {"a user's file", [&] { test::WriteFile(plain, test::RandomBytes(3064, 5)); }, false},
        {"another input's output", [&] { Protect({"--out", m_out.string(), other.string()}); }, false},
        {"this input's output without its record",
         [&] {
             Protect({"--out", m_out.string(), input.string()});
             ::removexattr(plain.c_str(), "user.vorn.source");
         },
         false},
        {"this input's output under another template",
         [&] { Protect({"--plate", "premium", "--out", m_out.string(), input.string()}); }, true},
        {"this input's output, the input rewritten since",
         [&] {
             Protect({"--out", m_out.string(), input.string()});
             test::WriteFile(input, test::RandomBytes(4000, 9));
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove(plain), fs::remove(numbered);
        test::WriteFile(input, test::RandomBytes(3000, 1));
        test::WriteFile(other, test::RandomBytes(3000, 2));
        c.before();
        const auto before = test::ReadFile(plain);
        const auto files = Protect({"--out", m_out.string(), input.string()});
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files[0].at("status"), "done");
        const fs::path made = c.replaced ? plain : numbered;
        EXPECT_EQ(files[0].at("output"), made.string());
        ExpectVerifies(input, made);
        if (!c.replaced) {
            EXPECT_EQ(test::ReadFile(plain), before) << "what was there stays";
        }
    }
}

// Two inputs of one name into one folder; the second fails the first time and is run again from
// a list of its own, as the finish-up does, by one run or an array of two: it is alone in that
// list, yet the first input's finished output keeps its name and the second gets the next one.
TEST_F(CliOverwrite, TheFinishUpOfAFailedFileNeverReplacesAnotherInputsOutput) {
    const struct {
        const char* label;
        std::vector<std::vector<std::string>> runs;  // options of each run over a list
    } cases[] = {
        {"one run", {{"--skip-done"}}},
        {"an array of two", {{"--skip-done", "--shard", "1/2"}, {"--skip-done", "--shard", "2/2"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(m_out);
        fs::create_directory(m_out);
        const fs::path a = m_folder / "a" / "clip.mp4", b = m_folder / "b" / "clip.mp4";
        fs::create_directories(a.parent_path()), fs::create_directories(b.parent_path());
        fs::remove(b);
        test::WriteFile(a, test::RandomBytes(3000, 1));
        const fs::path list = m_folder / "library.lst", again = m_folder / "again.lst";
        WriteList(list, {a, b});
        auto runAll = [&](const fs::path& listFile) {
            std::vector<Json> files;
            for (auto args : c.runs) {
                args.insert(args.end(), {"--out", m_out.string(), "--inputs-from", listFile.string()});
                for (auto& line : Protect(args)) files.push_back(line);
            }
            return files;
        };
        const auto first = runAll(list);
        ASSERT_EQ(first.size(), 2u);
        test::WriteFile(b, test::RandomBytes(3000, 2));  // b could not be read the first time
        WriteList(again, {b});
        const auto second = runAll(again);
        ASSERT_EQ(second.size(), 1u);
        EXPECT_EQ(second[0].at("status"), "done");
        EXPECT_EQ(second[0].at("output"), (m_out / "clip (2)_H.mp4").string());
        ExpectVerifies(a, m_out / "clip_H.mp4");
        ExpectVerifies(b, m_out / "clip (2)_H.mp4");
    }
}

// Hard links are one file: named under several names, it is one job with one output.
TEST_F(CliOverwrite, OneFileUnderSeveralHardLinkedNamesIsOneJob) {
    const fs::path h = m_folder / "h.mp4", link = m_folder / "h-link.mp4", elsewhere = m_folder / "b" / "h.mp4";
    test::WriteFile(h, test::RandomBytes(3000, 4));
    fs::create_directory(elsewhere.parent_path());
    fs::create_hard_link(h, link);
    fs::create_hard_link(h, elsewhere);
    const auto files = Protect({"--out", m_out.string(), h.string(), link.string(), elsewhere.string()});
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].at("input"), h.string());
    EXPECT_EQ(files[0].at("status"), "done");
    EXPECT_EQ(std::distance(fs::directory_iterator(m_out), fs::directory_iterator()), 1);
    ExpectVerifies(h, m_out / "h_H.mp4");
}

}  // namespace
}  // namespace vorn
