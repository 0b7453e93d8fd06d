#include <gtest/gtest.h>

#include <map>
#include <string>

#include "cli/shard.h"

namespace vorn {
namespace {

struct ShardCase {
    std::string text;
    std::map<std::string, std::string> environment;
    std::optional<cli::Shard> expected;  // empty: refused
    std::string problem;                 // a part of the message when refused
};

TEST(Shard, TextAndSchedulerVariablesNameOneShard) {
    const std::map<std::string, std::string> slurm = {
        {"SLURM_ARRAY_TASK_ID", "3"}, {"SLURM_ARRAY_TASK_MIN", "1"}, {"SLURM_ARRAY_TASK_COUNT", "4"}};
    auto with = [&](std::map<std::string, std::string> changes) {
        auto environment = slurm;
        for (auto& [name, value] : changes) environment[name] = value;
        return environment;
    };
    const ShardCase cases[] = {
        {"1/4", slurm, cli::Shard{0, 4}, ""},  // Slurm's variables unread unless asked
        {"4/4", {}, cli::Shard{3, 4}, ""},
        {"1/1", {}, cli::Shard{0, 1}, ""},
        {"0/4", {}, std::nullopt, "not '0/4'"},
        {"5/4", {}, std::nullopt, "not '5/4'"},
        {"1/0", {}, std::nullopt, "not '1/0'"},
        {"-1/4", {}, std::nullopt, "not '-1/4'"},
        {" 1/4", {}, std::nullopt, "not ' 1/4'"},
        {"1/4x", {}, std::nullopt, "not '1/4x'"},
        {"1", {}, std::nullopt, "not '1'"},
        {"1/99999999999999999999", {}, std::nullopt, "1000000"},
        {"slurm", slurm, cli::Shard{2, 4}, ""},
        {"slurm", with({{"SLURM_ARRAY_TASK_ID", "7"}, {"SLURM_ARRAY_TASK_STEP", "2"}, {"SLURM_ARRAY_TASK_COUNT", "5"}}),
         cli::Shard{3, 5}, ""},  // --array=1-9:2
        {"slurm", {}, std::nullopt, "not a task of a Slurm job array (SLURM_ARRAY_TASK_ID is not set)"},
        {"slurm", with({{"SLURM_ARRAY_TASK_COUNT", "x"}}), std::nullopt, "SLURM_ARRAY_TASK_COUNT is not a number"},
        // --array=1,5,9: the IDs are not evenly spaced from the first
        {"slurm", with({{"SLURM_ARRAY_TASK_ID", "9"}, {"SLURM_ARRAY_TASK_COUNT", "3"}}), std::nullopt,
         "task 9 is not one of an array of evenly spaced task IDs"},
        {"indexed/3", {{"JOB_COMPLETION_INDEX", "0"}}, cli::Shard{0, 3}, ""},
        {"indexed/3", {{"JOB_COMPLETION_INDEX", "3"}}, std::nullopt, "JOB_COMPLETION_INDEX 3 is not below 3"},
        {"indexed/3", {}, std::nullopt, "JOB_COMPLETION_INDEX is not set"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " with " + std::to_string(c.environment.size()) + " variables");
        std::string problem;
        const auto shard = cli::ParseShard(c.text, problem, [&](const char* name) -> const char* {
            const auto found = c.environment.find(name);
            return found == c.environment.end() ? nullptr : found->second.c_str();
        });
        ASSERT_EQ(shard.has_value(), c.expected.has_value()) << problem;
        if (shard) {
            EXPECT_EQ(shard->index, c.expected->index);
            EXPECT_EQ(shard->count, c.expected->count);
        } else {
            EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        }
    }
}

}  // namespace
}  // namespace vorn
