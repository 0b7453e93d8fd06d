// vorn-cli as a user runs it: exit codes, outputs, and what is (not) written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "engine/partial_file.h"
#include "settings/provisioning.h"
#include "testing/test_support.h"
#include "tests/cli_test_support.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

using test::RunCli;

// Every test starts from a scratch folder that holds just clip.mp4, and the tests that prove
// nothing was written count on this by expecting exactly one directory entry. The program runs as
// a separate process with its own --provision file, while the expected plaintext is recovered
// inside the test process, so the two sides share nothing but files and arguments.
class Cli : public ::testing::Test {
protected:
    void SetUp() override {
        // This sets the keys of the test process, which InstalledBuiltinKeys() hands back when a
        // test decrypts an output. The child process gets its keys through --provision instead.
        test::InstallDevelopmentKeys();
        // The 13 extra bytes make the length 100013, which is not a multiple of 16 (6250 * 16 =
        // 100000), so the content ends in a partial 16-byte unit. The inspect check below expects
        // this same figure.
        m_input = test::RandomBytes(100000 + 13, 77);
        test::WriteFile(m_folder / "clip.mp4", m_input);
    }
    test::ScratchFolder m_folder;
    std::vector<uint8_t> m_input;
};

// Protecting the same input twice must give the same bytes under the same name. Anything that
// varies between runs, such as a time or a fresh random value, would break the comparison if it
// reached the output. The second run must also reuse clip_H.mp4 rather than pick a numbered name.
TEST_F(Cli, ProtectIsRepeatableAndDecryptsWithTheTemplatesContentKey) {
    const auto in = (m_folder / "clip.mp4").string();
    fs::create_directory(m_folder / "out");
    const auto first = RunCli(test::CliArgs("protect", {"--out", (m_folder / "out").string(), in}));
    ASSERT_EQ(first.exitCode, 0) << first.output;
    EXPECT_NE(first.output.find("完成"), std::string::npos) << first.output;
    // Read before the second run, because that run targets the same path and this copy is what its
    // result is compared with.
    const auto once = test::ReadFile(m_folder / "out" / "clip_H.mp4");
    ASSERT_EQ(RunCli(test::CliArgs("protect", {"--out", (m_folder / "out").string(), in})).exitCode, 0);
    EXPECT_EQ(test::ReadFile(m_folder / "out" / "clip_H.mp4"), once);

    // The default plate of the sample table: 1001, standard built-in key.
    const Key256 contentKey = test::StandardContentKey();
    // Recovering the input takes two keys, the template's content key and a built-in key. Both
    // come from the test's side, so a wrong template or wrong key choice in the program shows up
    // here as different bytes.
    EXPECT_EQ(test::DecryptProtectedContent(once, contentKey, InstalledBuiltinKeys().standard), m_input);
    const auto inspect = RunCli({"inspect", (m_folder / "out" / "clip_H.mp4").string()});
    EXPECT_EQ(inspect.exitCode, 0);
    EXPECT_NE(inspect.output.find("template number: 1001"), std::string::npos) << inspect.output;
    EXPECT_NE(inspect.output.find("template code: stdplate00000001"), std::string::npos);
    // The reported length is that of the unprotected input, 100000 + 13, not the size of the
    // protected file.
    EXPECT_NE(inspect.output.find("content length: 100013"), std::string::npos);
}

// The premium template differs from the default in both keys: it has its own content key and goes
// with the alternate built-in key. Without --out the output lands beside the input, hence the read
// from m_folder itself.
TEST_F(Cli, NamedPlateSelectsItsKeys) {
    const auto in = (m_folder / "clip.mp4").string();
    ASSERT_EQ(RunCli(test::CliArgs("protect", {"--plate", "Premium", in})).exitCode, 0);
    const auto output = test::ReadFile(m_folder / "clip_H.mp4");
    const Key256 contentKey = test::PremiumContentKey();
    EXPECT_EQ(test::DecryptProtectedContent(output, contentKey, InstalledBuiltinKeys().alternate), m_input);
}

// A row of the sample table, renamed and marked default or not. Cells: number, name, key, default,
// code, value.
std::string SampleRow(int number, const std::string& name, bool isDefault) {
    std::ifstream sample(test::SamplePlatesPath());
    for (std::string line; std::getline(sample, line);) {
        // The match is anchored at the start of the line and includes the closing tag, so 1001
        // matches neither a longer number such as 10010 nor the same digits in a later cell.
        if (line.find("<tr><td>" + std::to_string(number) + "</td>") != 0) continue;
        std::vector<std::string> cells;
        // 8 is the length of "<tr><td>" and 9 that of "</td><td>". For a row starting with 1001,
        // the first cell runs from 8 to 12 and the next begins at 21. After the last cell no
        // further "</td>" is found and the loop ends.
        for (size_t at = 8, end; (end = line.find("</td>", at)) != std::string::npos; at = end + 9) {
            cells.push_back(line.substr(at, end - at));
        }
        // Indexing cells 1 and 3 needs a row with at least four cells; the sample table's six-cell
        // layout provides them.
        cells[1] = name;
        cells[3] = isDefault ? "1" : "0";
        std::string row = "<tr>";
        for (const auto& cell : cells) row += "<td>" + cell + "</td>";
        return row + "</tr>";
    }
    // No row carries the number. The caller would then write a blank line in place of a row.
    return "";
}

// The table as the user reads it, top row first, decides: the first default row, the first row
// of a --plate name, and of equal names without a default the lowest row.
TEST_F(Cli, TemplateChoiceReadsTheTableFromTheTop) {
    // The cases are arranged so that simpler rules would fail. In the first, 6000 stands above
    // 1001, so the lowest number does not win. In the second, "preview" matches both spellings
    // regardless of case, and the upper row wins even though the lower one is marked default. In
    // the third, the lower Alpha is picked while Zulu stands below it, so the last row of the
    // table is not the rule either.
    const struct {
        const char* name;
        std::vector<std::string> rows;
        // When empty, the option is left off altogether. Passing an empty --plate would be a usage
        // error, as EmptyOptionValuesAreUsageErrors shows.
        std::string plate;
        const char* picked;
    } cases[] = {
        {"two default rows", {SampleRow(6000, "Premium", true), SampleRow(1001, "Standard", true),
                              SampleRow(1002, "Preview", false)}, "", "template number: 6000"},
        {"two rows of the --plate name", {SampleRow(1002, "Preview", false), SampleRow(1001, "PREVIEW", true),
                                          SampleRow(6000, "Premium", false)}, "preview", "template number: 1002"},
        {"equal names, no default", {SampleRow(1002, "Alpha", false), SampleRow(1001, "Alpha", false),
                                     SampleRow(6000, "Zulu", false)}, "", "template number: 1001"},
    };
    const auto in = (m_folder / "clip.mp4").string();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string table = "<table>\n<tr><th>编号</th><th>名称</th><th>密钥</th><th>默认</th><th>代码</th><th>值</th></tr>\n";
        for (const auto& row : c.rows) table += row + "\n";
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the program opens the table. Opening it also truncates the table of the previous
        // case.
        std::ofstream(m_folder / "plates.html") << table << "</table>\n";
        // The arguments are spelled out because CliArgs would supply the sample table instead of
        // the one just written.
        std::vector<std::string> args = {"protect", "--provision", test::DevelopmentProvisioningPath(), "--plates",
                                         (m_folder / "plates.html").string()};
        if (!c.plate.empty()) args.insert(args.end(), {"--plate", c.plate});
        args.push_back(in);
        const auto made = RunCli(args);
        ASSERT_EQ(made.exitCode, 0) << made.output;
        // All cases write to the same clip_H.mp4. The assertion on the exit code above stops the
        // test before an earlier case's output could be inspected as this one's.
        const auto inspect = RunCli({"inspect", (m_folder / "clip_H.mp4").string()});
        EXPECT_NE(inspect.output.find(c.picked), std::string::npos) << inspect.output;
    }
}

TEST_F(Cli, OutputsNeverLandOnInputsOrEachOther) {
    // clip.mp4's natural output is clip_H.mp4, itself an input of the batch.
    test::WriteFile(m_folder / "clip_H.mp4", {'k', 'e', 'e', 'p'});
    fs::create_directory(m_folder / "sub");
    test::WriteFile(m_folder / "sub" / "clip.mp4", {'x'});
    // All results go to one folder, so the names collide. The first clip.mp4 cannot have
    // clip_H.mp4, which is an input, and becomes clip (2)_H.mp4; clip_H.mp4 becomes clip_H_H.mp4;
    // sub/clip.mp4 finds both earlier names taken and becomes clip (3)_H.mp4. The repeated
    // clip.mp4 at the end must not make the run fail. With --out between the inputs, parsing has
    // to go on past the first operand.
    const auto result = RunCli(test::CliArgs("protect", {(m_folder / "clip.mp4").string(), (m_folder / "clip_H.mp4").string(),
                                        "--out", m_folder.Path().string(), (m_folder / "sub" / "clip.mp4").string(),
                                        (m_folder / "clip.mp4").string()}));
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(test::ReadFile(m_folder / "clip_H.mp4"), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    EXPECT_TRUE(fs::exists(m_folder / "clip (2)_H.mp4"));
    EXPECT_TRUE(fs::exists(m_folder / "clip_H_H.mp4"));
    EXPECT_TRUE(fs::exists(m_folder / "clip (3)_H.mp4")) << result.output;
}

TEST_F(Cli, FailedJobGivesExitOneAndTheOthersStillRun) {
    // The missing file comes first, so the output of clip.mp4 proves that the batch went on after
    // a failure. Exit code 1 stands for a failed job, as opposed to 2 for a usage error.
    const auto result = RunCli(test::CliArgs("protect", {(m_folder / "missing.mp4").string(), (m_folder / "clip.mp4").string()}));
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find("失败"), std::string::npos);
    EXPECT_TRUE(fs::exists(m_folder / "clip_H.mp4"));
}

TEST_F(Cli, UsageErrorsWriteNothing) {
    const auto in = (m_folder / "clip.mp4").string();
    // In order: no template table given, a table file that does not exist, a plate name the table
    // lacks, an unknown option, and an unknown command. The input itself is valid throughout, so
    // it cannot be the cause of the error.
    const std::vector<std::vector<std::string>> cases = {
        {"protect", in},
        {"protect", "--provision", test::DevelopmentProvisioningPath(), "--plates", (m_folder / "none.html").string(), in},
        test::CliArgs("protect", {"--plate", "nonexistent", in}),
        test::CliArgs("protect", {"--bogus", in}),
        {"frobnicate"},
    };
    for (const auto& args : cases) {
        const auto result = RunCli(args);
        EXPECT_EQ(result.exitCode, 2) << result.output;
    }
    // The iterator also lists dot files, so a temporary file left behind would raise the count
    // just as an output would. It does not descend, which is enough here as no subfolder is
    // expected.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_folder.Path()), fs::directory_iterator()), 1)
        << "only clip.mp4";
}

// A usage error says what was wrong, prefixed with the program's name, then where to read on; it
// exits 2 and prints nothing on standard output. An unknown option and a missing value are told
// apart, and a missing required option names what it is.
TEST_F(Cli, UsageErrorsSayWhatIsWrongAndWhereToReadOn) {
    const std::string in = (m_folder / "clip.mp4").string(), plates = test::SamplePlatesPath();
    const std::string tryMain = "Try 'vorn-cli --help'.\n", tryProtect = "Try 'vorn-cli protect --help'.\n",
                      tryInspect = "Try 'vorn-cli inspect --help'.\n", tryVerify = "Try 'vorn-cli verify --help'.\n",
                      trySummary = "Try 'vorn-cli summary --help'.\n";
    // Most rows are valid up to a single mistake, so the message can be tied to it. "--bogus=1"
    // must be reported without its value, and a trailing "--plates" has no argument left to take.
    // The "slurm" row expects an environment in which SLURM_ARRAY_TASK_ID is not set, since its
    // message says so. The hint on the last line follows the command, and falls back to the main
    // help when no known command was given.
    const struct {
        std::vector<std::string> args;
        std::string message;  // all of standard error
    } cases[] = {
        {{}, "vorn-cli: no command given: protect, watch, inspect, verify or summary\n" + tryMain},
        {{"frobnicate"}, "vorn-cli: unknown command 'frobnicate'\n" + tryMain},
        {{"--frobnicate"}, "vorn-cli: unknown option '--frobnicate'\n" + tryMain},
        {{"protect", "--bogus", in}, "vorn-cli: unknown option '--bogus'\n" + tryProtect},
        {{"protect", "--bogus=1", in}, "vorn-cli: unknown option '--bogus'\n" + tryProtect},
        {{"protect", in, "--plates"}, "vorn-cli: missing value: option '--plates' needs TABLE\n" + tryProtect},
        {{"protect", "--plates", plates, "--json=yes", in}, "vorn-cli: option '--json' takes no value\n" + tryProtect},
        {{"protect", in},
         "vorn-cli: protect needs --plates TABLE: the template table (the service's HTML list of templates)\n" +
             tryProtect},
        {{"protect", "--plates", plates}, "vorn-cli: nothing to protect: no INPUT and no --inputs-from LIST\n" + tryProtect},
        {{"protect", "--plates", plates, "-0", in}, "vorn-cli: -0 applies to --inputs-from only\n" + tryProtect},
        {{"inspect"}, "vorn-cli: nothing to inspect: no FILE\n" + tryInspect},
        {{"inspect", "-x", in}, "vorn-cli: unknown option '-x'\n" + tryInspect},
        {{"verify", "--plates", plates, "--source"}, "vorn-cli: missing value: option '--source' needs FILE\n" + tryVerify},
        {{"verify", in},
         "vorn-cli: verify needs --plates TABLE: the template table (the service's HTML list of templates)\n" + tryVerify},
        {{"verify", "--plates", plates}, "vorn-cli: nothing to verify: no PROTECTED file\n" + tryVerify},
        {{"protect", "--plates", plates, "--shard", "4/3", in},
         "vorn-cli: --shard takes I/N (1 <= I <= N <= 1000000), slurm or indexed/N, not '4/3'\n" + tryProtect},
        {{"verify", "--plates", plates, "--shard", "slurm", in},
         "vorn-cli: --shard slurm: not a task of a Slurm job array (SLURM_ARRAY_TASK_ID is not set)\n" + tryVerify},
        {{"summary"}, "vorn-cli: nothing to sum up: no RESULTS file\n" + trySummary},
        {{"summary", "-0", in}, "vorn-cli: -0 applies to --unfinished and --list only\n" + trySummary},
        {{"summary", "--list", "-", "-"}, "vorn-cli: LIST and RESULTS cannot both be standard input\n" + trySummary},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& arg : c.args) shown += " " + arg;
        SCOPED_TRACE("vorn-cli" + shown);
        const auto result = RunCli(c.args);
        EXPECT_EQ(result.exitCode, 2);
        // The output holds standard output and standard error together, so full equality also
        // proves that nothing was printed on standard output.
        EXPECT_EQ(result.output, c.message);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(m_folder.Path()), fs::directory_iterator()), 1) << "only clip.mp4";
}

// An empty value, as a script's unset variable gives, is never taken as "not given": `--out ''`
// would write into the library, `--plate ''` protect with the default template.
TEST_F(Cli, EmptyOptionValuesAreUsageErrors) {
    const std::string in = (m_folder / "clip.mp4").string(), folder = m_folder.Path().string();
    // Options and operands are kept apart so that the options can go behind the defaults of
    // CliArgs and the operands last. Both spellings of an empty value occur, as a separate
    // argument and behind the equals sign.
    const struct {
        std::string command;
        std::vector<std::string> options;
        std::vector<std::string> operands;
    } cases[] = {
        {"protect", {"--out", ""}, {in}},
        {"protect", {"--plate", ""}, {in}},
        {"protect", {"--provision="}, {in}},
        {"protect", {"--jobs", ""}, {in}},
        {"protect", {"--inputs-from", ""}, {in}},
        {"verify", {"--source="}, {in}},
        {"watch", {"--out", folder, "--poll="}, {folder}},
        {"watch", {"--out", folder, "--settle", ""}, {folder}},
        {"watch", {"--out", folder, "--include="}, {folder}},
        {"watch", {"--out", folder, "--exclude", ""}, {folder}},
        {"watch", {"--out="}, {folder}},
    };
    for (const auto& c : cases) {
        // CliArgs has already put a good --provision in front. The case "--provision=" therefore
        // checks that a later empty value is refused rather than dropped in favour of the earlier
        // one.
        std::vector<std::string> args = test::CliArgs(c.command, c.options);
        args.insert(args.end(), c.operands.begin(), c.operands.end());
        std::string shown;
        for (const auto& arg : args) shown += " '" + arg + "'";
        SCOPED_TRACE("vorn-cli" + shown);
        // A watch that accepted the empty value could keep running and hang the test. After 20
        // seconds the call is ended with exit code 124, which fails the check for 2.
        const auto result = test::RunCliWithin(20, args);
        EXPECT_EQ(result.exitCode, 2);
        // Just the prefix is compared, because the option's name after it differs from case to
        // case.
        EXPECT_TRUE(result.output.starts_with("vorn-cli: empty value: option '")) << result.output;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(m_folder.Path()), fs::directory_iterator()), 1) << "only clip.mp4";
}

// --version, help for the program and for each command on standard output (exit 0), and
// "--option=value" as well as "--option value".
TEST_F(Cli, VersionHelpAndOptionsWithEquals) {
    const auto version = RunCli({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(version.output.starts_with("vorn-cli ")) << version.output;
    // "vorn-cli " takes up indexes 0 to 8, so the search for anything but digits and dots starts
    // at 9. It must stop at the last character, the line end: with a version three characters
    // long, that is index 12 of 13. Extra words or a missing line end fail the check.
    EXPECT_EQ(version.output.find_first_not_of("0123456789.", 9), version.output.size() - 1) << version.output;

    // The leading line break and two spaces in an expected text tie it to an entry of the option
    // list, so a mention in the usage line does not count. In the row with "-h", help wins
    // although the table "x" is a placeholder and an unknown option follows.
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> shows;
    } helps[] = {
        {{"--help"}, {"usage: vorn-cli protect [--provision FILE] --plates TABLE", "       vorn-cli inspect FILE...",
                      "       vorn-cli verify [--provision FILE] --plates TABLE [--source FILE] [--shard I/N] PROTECTED...",
                      "       vorn-cli summary [--list LIST] [--json] [--unfinished] [-0] RESULTS...",
                      "vorn-cli --help | --version", "'vorn-cli COMMAND --help'"}},
        {{"protect", "--help"}, {"usage: vorn-cli protect [--provision FILE] --plates TABLE", "\n  --plate NAME ",
                                 "\n  --inputs-from LIST ", "\n  -0 ", "\n  --skip-done ", "\n  --no-clobber ",
                                 "\n  --no-sync ", "\n  --json ", "\n  -h, --help "}},
        {{"protect", "--plates", "x", "-h", "--bogus"}, {"usage: vorn-cli protect"}},
        {{"inspect", "--help"}, {"usage: vorn-cli inspect FILE...\n"}},
        {{"verify", "--help"}, {"usage: vorn-cli verify [--provision FILE] --plates TABLE [--source FILE] [--shard I/N] PROTECTED...\n",
                                "\n  --source FILE ", "\n  --shard I/N "}},
        {{"summary", "--help"}, {"usage: vorn-cli summary [--list LIST] [--json] [--unfinished] [-0] RESULTS...\n",
                                 "\n  --list LIST ", "\n  --unfinished "}},
    };
    for (const auto& c : helps) {
        SCOPED_TRACE(c.args.back());
        const auto result = RunCli(c.args);
        EXPECT_EQ(result.exitCode, 0) << result.output;
        for (const auto& text : c.shows) EXPECT_NE(result.output.find(text), std::string::npos) << text << "\n" << result.output;
    }

    fs::create_directory(m_folder / "out");
    const auto in = (m_folder / "clip.mp4").string();
    // Every option value is attached with an equals sign here, while other tests pass values as
    // separate arguments. "premium" in lower case must find the same template as "Premium" does
    // elsewhere.
    const auto made = RunCli({"protect", "--provision=" + test::DevelopmentProvisioningPath(),
                              "--plates=" + test::SamplePlatesPath(), "--plate=premium",
                              "--out=" + (m_folder / "out").string(), in});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    // Verifying against the original with --source ties the two commands together: the report must
    // name the template chosen above and say that the content matches.
    const auto verify = RunCli({"verify", "--plates=" + test::SamplePlatesPath(), "--source=" + in,
                                "--provision=" + test::DevelopmentProvisioningPath(),
                                (m_folder / "out" / "clip_H.mp4").string()});
    EXPECT_NE(verify.output.find(": OK: template 6000 (premium), matches "), std::string::npos) << verify.output;
}

// A broken vorn.ini stops the program before any work: exit 2, the file and the key named,
// nothing written, and none of the file's values echoed (the ways a file can be broken are
// provisioning_test's table).
TEST_F(Cli, BrokenProvisioningNamesFileAndKeyAndWritesNothing) {
    // The good values come from the development file, so each broken variant differs from a
    // working one in a single place. The entries are also the list of texts that must not show up
    // in an error message.
    std::map<std::string, std::string> good;
    {
        std::ifstream dev(test::DevelopmentProvisioningPath());
        for (std::string line; std::getline(dev, line);) {
            // Splitting at the first equals sign keeps any later ones in the value. Section
            // headings have no equals sign and are skipped; iniText writes them itself.
            if (const size_t eq = line.find('='); eq != std::string::npos) good[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    // Builds a whole file with one key either left out (drop, in which case brokenValue is
    // ignored) or given brokenValue. The other keys keep their good values, so an error can be
    // traced to the broken one.
    auto iniText = [&](const std::string& brokenKey, const std::string& brokenValue, bool drop) {
        std::string text = "[service]\n";
        // Order matters: "[keys]" is a section heading, not a key, and the three entries after it
        // belong to that section.
        for (const char* key : {"ServiceBaseAddress", "ListCommandToken", "[keys]", "StandardBuiltinKey",
                                "AlternateBuiltinKey", "TemplateMaskTable"}) {
            if (key[0] == '[') text += std::string(key) + "\n";
            else if (key != brokenKey) text += std::string(key) + "=" + good[key] + "\n";
            else if (!drop) text += std::string(key) + "=" + brokenValue + "\n";
        }
        return text;
    };
    const std::string token = good["ListCommandToken"];
    const std::string standard = good["StandardBuiltinKey"];
    // The broken values are made from real ones: dropping the first digit leaves the key one
    // short, and a "g" behind the first 63 characters of the token is not a hexadecimal digit. An
    // error that echoed them would therefore reveal real digits, which the checks below look for.
    const struct {
        const char* label;
        std::string text;  // empty: no file at all
        std::string namedKey;
    } cases[] = {
        {"missing file", "", ""},
        {"missing key", iniText("ListCommandToken", "", true), "ListCommandToken"},
        {"key one digit short", iniText("StandardBuiltinKey", standard.substr(1), false), "StandardBuiltinKey"},
        {"token not hexadecimal", iniText("ListCommandToken", token.substr(0, 63) + "g", false), "ListCommandToken"},
    };
    const auto in = (m_folder / "clip.mp4").string();
    for (const auto& c : cases) {
        const auto ini = m_folder / "vorn.ini";
        fs::remove(ini);
        // For the missing-file case nothing is written, so the path passed to --provision does not
        // exist. Otherwise the temporary stream closes the file before the program reads it.
        if (!c.text.empty()) std::ofstream(ini) << c.text;
        const auto result = RunCli({"protect", "--provision", ini.string(), "--plates", test::SamplePlatesPath(), in});
        EXPECT_EQ(result.exitCode, 2) << c.label << ": " << result.output;
        EXPECT_NE(result.output.find(ini.string()), std::string::npos) << c.label << ": " << result.output;
        EXPECT_NE(result.output.find(c.namedKey), std::string::npos) << c.label << ": " << result.output;
        // The first 16 characters are enough to catch a shortened echo as well as a full one. The
        // service address is exempt.
        for (const auto& [key, value] : good) {
            if (key != "ServiceBaseAddress") {
                EXPECT_EQ(result.output.find(value.substr(0, 16)), std::string::npos) << c.label << ": " << key;
            }
        }
        EXPECT_EQ(result.output.find(token.substr(0, 63)), std::string::npos) << c.label;
        // The shortened key starts at the second digit, so a message echoing it would not contain
        // the first 16 characters searched for above. This looks for the broken value's own
        // beginning.
        EXPECT_EQ(result.output.find(standard.substr(1, 16)), std::string::npos) << c.label;
        // Removed before counting, so that clip.mp4 is the one entry expected.
        fs::remove(ini);
        EXPECT_EQ(std::distance(fs::directory_iterator(m_folder.Path()), fs::directory_iterator()), 1)
            << c.label << ": only clip.mp4";
    }
}

// A run killed in the middle of a file leaves only its recognisable temporary file, which the
// next run into that folder removes; the earlier output, a file another writer holds and every
// other file, one named like ours among them, stay.
TEST_F(Cli, KilledRunLeavesOnlyATemporaryFileThatTheNextRunSweeps) {
    const auto big = m_folder / "big.bin";
    test::WriteFile(big, {});
    // 1 GiB (1 << 30 bytes) makes the job long enough to be interrupted while it is under way.
    fs::resize_file(big, 1ull << 30);  // sparse: costs no disk
    const auto out = m_folder / "out";
    fs::create_directory(out);
    // This is the name big.bin's output would get. Its old content must survive the kill, which
    // rules out writing straight into the final file.
    test::WriteFile(out / "big_H.bin", {'o', 'l', 'd'});
    // Stands for another writer at work in the same folder. The callback fixes its name so that
    // the final listing can expect it, and the object has to stay in scope until then.
    PartialFile live((out / "other_H.bin").string(), [] { return std::string(".LiveLive.vorn-partial"); });
    ASSERT_EQ(live.Create(), 0);
    test::WriteFile(out / "unrelated.vorn-partial", {'u'});
    test::WriteFile(out / ".UsersOwn.vorn-partial", {'u'});  // the form of ours, but not made by vorn-cli

    // RunCli returns after the program has ended, but this test needs the process id while it is
    // still running.
    const pid_t child = ::fork();
    // The child sends its output to /dev/null to keep it out of the test log. If exec fails, _exit
    // ends the child at once, without running the rest of the test or any destructors in a second
    // process.
    if (child == 0) {
        const int devNull = ::open("/dev/null", O_WRONLY);
        ::dup2(devNull, 1);
        ::dup2(devNull, 2);
        ::execl(VORN_CLI_PATH, VORN_CLI_PATH, "protect", "--provision", test::DevelopmentProvisioningPath().c_str(),
                "--plates", test::SamplePlatesPath().c_str(), "--out", out.c_str(), big.c_str(), nullptr);
        ::_exit(127);
    }
    ASSERT_GT(child, 0);
    fs::path partial;
    for (int i = 0; i < 30000 && partial.empty(); ++i) {
        for (const auto& entry : fs::directory_iterator(out)) {
            // An entry can disappear between being listed and being measured. This form of
            // file_size then returns the largest possible value instead of throwing, which would
            // pass the test for more than zero, so the error has to be checked too.
            std::error_code error;
            if (IsPartialName(entry.path().filename().string()) && entry.path() != live.Path() &&
                fs::file_size(entry.path(), error) > 0 && !error) {
                partial = entry.path();
            }
        }
        if (partial.empty()) ::usleep(1000);
    }
    ::kill(child, SIGKILL);
    // Waiting reaps the child and makes sure it has ended before the folder is examined. The
    // status then tells a process ended by a signal from one that finished by itself.
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_FALSE(partial.empty()) << "vorn-cli never started writing";
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(test::ReadFile(out / "big_H.bin"), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_TRUE(fs::exists(partial));

    // The second run protects clip.mp4 rather than big.bin, so big_H.bin has no reason to change
    // and any clean-up must come from starting work in this folder.
    const auto next = RunCli(test::CliArgs("protect", {"--out", out.string(), (m_folder / "clip.mp4").string()}));
    ASSERT_EQ(next.exitCode, 0) << next.output;
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(out)) names.insert(entry.path().filename().string());
    // Comparing whole sets checks both directions: a leftover temporary file fails the test, and
    // so does the loss of a file that belongs to someone else.
    EXPECT_EQ(names, (std::set<std::string>{"big_H.bin", "clip_H.mp4", ".LiveLive.vorn-partial", "unrelated.vorn-partial",
                                            ".UsersOwn.vorn-partial"}));
}

TEST_F(Cli, InspectRejectsFilesWithoutATrailer) {
    // Two kinds of bad file: one of 2 bytes, and one of 200 bytes that is long enough for a magic
    // to be read but holds a wrong one. Both give exit code 1, a problem with the file, not the 2
    // of a usage error.
    test::WriteFile(m_folder / "short", {'a', 'b'});
    test::WriteFile(m_folder / "plain", test::RandomBytes(200, 1));
    EXPECT_EQ(RunCli({"inspect", (m_folder / "short").string()}).exitCode, 1);
    const auto plain = RunCli({"inspect", (m_folder / "plain").string()});
    EXPECT_EQ(plain.exitCode, 1);
    EXPECT_NE(plain.output.find("magic: invalid"), std::string::npos) << plain.output;
}

}  // namespace
}  // namespace vorn
