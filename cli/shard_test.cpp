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
        {"SLURM_ARRAY_TASK_ID", "3"}, {"SLURM_ARRAY_TASK_MIN", "1"}, {"SLURM_ARRAY_TASK_MAX", "4"},
        {"SLURM_ARRAY_TASK_COUNT", "4"}};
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
        {"slurm", with({{"SLURM_ARRAY_TASK_ID", "7"}, {"SLURM_ARRAY_TASK_STEP", "2"}, {"SLURM_ARRAY_TASK_COUNT", "5"},
                        {"SLURM_ARRAY_TASK_MAX", "9"}}),
         cli::Shard{3, 5}, ""},  // --array=1-9:2
        {"slurm", {}, std::nullopt, "not a task of a Slurm job array (SLURM_ARRAY_TASK_ID is not set)"},
        {"slurm", with({{"SLURM_ARRAY_TASK_COUNT", "x"}}), std::nullopt, "SLURM_ARRAY_TASK_COUNT is not a number"},
        {"slurm", with({{"SLURM_ARRAY_TASK_MAX", ""}}), std::nullopt, "SLURM_ARRAY_TASK_MAX is not set"},
        // --array=1,2,5 as Slurm describes it to each task (step 1, count 3, 1 to 5): refused by
        // every task, also by 1 and 2, which alone would pass for shards 1/3 and 2/3.
        {"slurm", with({{"SLURM_ARRAY_TASK_ID", "1"}, {"SLURM_ARRAY_TASK_COUNT", "3"}, {"SLURM_ARRAY_TASK_MAX", "5"}}),
         std::nullopt, "task IDs (3 from 1 to 5) are not evenly spaced"},
        {"slurm", with({{"SLURM_ARRAY_TASK_ID", "2"}, {"SLURM_ARRAY_TASK_COUNT", "3"}, {"SLURM_ARRAY_TASK_MAX", "5"}}),
         std::nullopt, "not evenly spaced"},
        {"slurm", with({{"SLURM_ARRAY_TASK_ID", "5"}, {"SLURM_ARRAY_TASK_COUNT", "3"}, {"SLURM_ARRAY_TASK_MAX", "5"}}),
         std::nullopt, "not evenly spaced"},
        // --array=1-9:4 (1, 5, 9) with a task ID off that grid
        {"slurm", with({{"SLURM_ARRAY_TASK_ID", "6"}, {"SLURM_ARRAY_TASK_STEP", "4"}, {"SLURM_ARRAY_TASK_COUNT", "3"},
                        {"SLURM_ARRAY_TASK_MAX", "9"}}),
         std::nullopt, "task 6 is not one of an array of evenly spaced task IDs"},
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
