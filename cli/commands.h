// Subcommands of vorn-cli. Each returns the process exit code: 0 success, 1 a job or file
// failed (or the batch was stopped), 2 usage or provisioning error.
#pragma once

#include <string>
#include <vector>

namespace vorn::cli {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

int RunProtect(const std::vector<std::string>& args);
int RunInspect(const std::vector<std::string>& args);
int RunVerify(const std::vector<std::string>& args);
int RunWatch(const std::vector<std::string>& args);
int RunSummary(const std::vector<std::string>& args);

// The "usage:" lines of each subcommand's help, made from the table its parser reads.
std::string ProtectSynopsis();
std::string WatchSynopsis();
std::string InspectSynopsis();
std::string VerifySynopsis();
std::string SummarySynopsis();

}  // namespace vorn::cli
