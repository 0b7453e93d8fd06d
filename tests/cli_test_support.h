// What the tests that run vorn-cli share: running it, its usual arguments, and the keys of the
// sample template table.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "engine/cipher/block_cipher.h"
#include "testing/test_support.h"

namespace vorn::test {

// The vorn-cli of this build.
const char* CliPath();

// vorn-cli run with `args`; standard output and error together.
RunResult RunCli(const std::vector<std::string>& args);
// The same with its standard input read from `stdinFile`.
RunResult RunCliWithInput(const std::filesystem::path& stdinFile, const std::vector<std::string>& args);
// The same with a time limit, so that a call that would block fails instead (exit 124).
RunResult RunCliWithin(int seconds, const std::vector<std::string>& args);

// `command` with the development vorn.ini and the sample template table, then `extra`.
std::vector<std::string> CliArgs(const std::string& command, const std::vector<std::string>& extra = {});
// The same behind vorn-cli's path, as a whole command line for another program to run.
std::vector<std::string> CliCommandLine(const std::string& command, const std::vector<std::string>& extra = {});

// The content keys of the sample table's templates 1001 ("standard", its default) and 6000
// ("premium").
Key256 StandardContentKey();
Key256 PremiumContentKey();

// The lines of `text`, without their line ends.
std::vector<std::string> Lines(const std::string& text);

}  // namespace vorn::test
