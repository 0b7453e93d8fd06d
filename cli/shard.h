// One share of an input list, for the tasks of a job array or the workers of a parallel run:
// every task reads the same list and takes the places that fall to its shard.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

namespace vorn::cli {

struct Shard {
    size_t index = 0;  // from 0
    size_t count = 1;

    // Places are dealt round: the shards of one list take it exactly once for any count, and
    // runs of large and small files in the list are spread over them.
    bool Takes(size_t place) const { return place % count == index; }
};

using EnvironmentLookup = std::function<const char*(const char*)>;

// Reads "I/N" (1 <= I <= N), "slurm" (this task of a Slurm job array: SLURM_ARRAY_TASK_ID,
// _MIN, _MAX, _STEP and _COUNT, which must describe evenly spaced IDs) or "indexed/N" (JOB_COMPLETION_INDEX + 1 of N). The environment is read
// only for those words. Empty with `problem` set when the text or the environment does not name
// one shard.
std::optional<Shard> ParseShard(const std::string& text, std::string& problem,
                                const EnvironmentLookup& environment = [](const char* name) { return std::getenv(name); });

}  // namespace vorn::cli
