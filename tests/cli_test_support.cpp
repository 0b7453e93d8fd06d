/*
 * Runs the built vorn-cli as a child process and assembles its command lines. The run helpers all
 * end in RunProgram; input redirection and the time limit are added by putting sh or timeout in
 * front of the program. The content keys must agree with the sample table that CliArgs passes.
 */
#include "tests/cli_test_support.h"

#include <sstream>

namespace vorn::test {

const char* CliPath() { return VORN_CLI_PATH; }

RunResult RunCli(const std::vector<std::string>& args) { return RunProgram(CliPath(), args); }

RunResult RunCliWithInput(const std::filesystem::path& stdinFile, const std::vector<std::string>& args) {
    // The word "sh" fills $0, so the file is $1; after the shift, "$@" is the program with its
    // arguments, and quoting keeps spaces and empty arguments intact.
    std::vector<std::string> command = {"-c", "f=$1; shift; exec \"$@\" < \"$f\"", "sh", stdinFile.string(), CliPath()};
    command.insert(command.end(), args.begin(), args.end());
    return RunProgram("sh", command);
}

RunResult RunCliWithin(int seconds, const std::vector<std::string>& args) {
    std::vector<std::string> command = {std::to_string(seconds), CliPath()};
    command.insert(command.end(), args.begin(), args.end());
    return RunProgram("timeout", command);
}

std::vector<std::string> CliArgs(const std::string& command, const std::vector<std::string>& extra) {
    std::vector<std::string> args = {command, "--provision", DevelopmentProvisioningPath(), "--plates",
                                     SamplePlatesPath()};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

std::vector<std::string> CliCommandLine(const std::string& command, const std::vector<std::string>& extra) {
    std::vector<std::string> line = CliArgs(command, extra);
    line.insert(line.begin(), CliPath());
    return line;
}

Key256 StandardContentKey() { return KeyFromHex("00112233445566778899aabbccddeeff0123456789abcdeffedcba9876543210"); }
Key256 PremiumContentKey() { return KeyFromHex("a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbebf"); }

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    // A final line end adds no empty line: "a\nb" and "a\nb\n" both give two lines.
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

}  // namespace vorn::test
