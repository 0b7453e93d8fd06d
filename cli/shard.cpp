#include "cli/shard.h"

#include <cerrno>
#include <cstdlib>

namespace vorn::cli {

namespace {

constexpr unsigned long long kMostShards = 1'000'000;  // as many as a run's lists may hold paths

// A whole number of digits only (no sign, no spaces), up to `most`.
std::optional<unsigned long long> Number(const std::string& text, unsigned long long most) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
    if (errno != 0 || value > most) return std::nullopt;
    return value;
}

std::optional<unsigned long long> Variable(const EnvironmentLookup& environment, const char* name,
                                           std::string& problem) {
    const char* value = environment(name);
    if (!value || !*value) {
        problem = std::string(name) + " is not set";
        return std::nullopt;
    }
    auto number = Number(value, ~0ULL);
    if (!number) problem = std::string(name) + " is not a number: '" + value + "'";
    return number;
}

std::optional<Shard> Refused(const std::string& prefix, std::string& problem) {
    problem = prefix + problem;
    return std::nullopt;
}

std::optional<Shard> SlurmShard(const EnvironmentLookup& environment, std::string& problem) {
    const auto id = Variable(environment, "SLURM_ARRAY_TASK_ID", problem);
    if (!id) {
        problem = "--shard slurm: not a task of a Slurm job array (" + problem + ")";
        return std::nullopt;
    }
    const auto first = Variable(environment, "SLURM_ARRAY_TASK_MIN", problem);
    if (!first) return Refused("--shard slurm: ", problem);
    const auto count = Variable(environment, "SLURM_ARRAY_TASK_COUNT", problem);
    if (!count) return Refused("--shard slurm: ", problem);
    const auto last = Variable(environment, "SLURM_ARRAY_TASK_MAX", problem);
    if (!last) return Refused("--shard slurm: ", problem);
    const char* stepText = environment("SLURM_ARRAY_TASK_STEP");
    const auto step = stepText && *stepText ? Variable(environment, "SLURM_ARRAY_TASK_STEP", problem)
                                            : std::optional<unsigned long long>(1);
    if (!step) return Refused("--shard slurm: ", problem);
    // Task IDs A, A+S, A+2S ... are shards 1, 2, 3 ...; an array given as a list of IDs is not.
    // Every task checks the whole grid, not only its own place on it: with --array=1,2,5 Slurm
    // gives each task step 1 and count 3, so tasks 1 and 2 would look like shards 1/3 and 2/3
    // and nobody would take shard 3.
    const bool grid = *count > 0 && *count <= kMostShards && *step > 0 && *last >= *first &&
                      (*last - *first) % *step == 0 && (*last - *first) / *step == *count - 1;
    if (!grid) {
        problem = "--shard slurm: the array's task IDs (" + std::to_string(*count) + " from " + std::to_string(*first) +
                  " to " + std::to_string(*last) + ") are not evenly spaced (use --array=A-B or A-B:S)";
        return std::nullopt;
    }
    if (*id < *first || (*id - *first) % *step != 0 || (*id - *first) / *step >= *count) {
        problem = "--shard slurm: task " + std::to_string(*id) +
                  " is not one of an array of evenly spaced task IDs (use --array=A-B or A-B:S)";
        return std::nullopt;
    }
    return Shard{static_cast<size_t>((*id - *first) / *step), static_cast<size_t>(*count)};
}

}  // namespace

std::optional<Shard> ParseShard(const std::string& text, std::string& problem, const EnvironmentLookup& environment) {
    if (text == "slurm") return SlurmShard(environment, problem);
    const auto slash = text.find('/');
    const std::string first = text.substr(0, slash);
    const auto count = slash == std::string::npos ? std::nullopt : Number(text.substr(slash + 1), kMostShards);
    if (!count || *count == 0) {
        problem = "--shard takes I/N (1 <= I <= N <= 1000000), slurm or indexed/N, not '" + text + "'";
        return std::nullopt;
    }
    if (first == "indexed") {
        const auto index = Variable(environment, "JOB_COMPLETION_INDEX", problem);
        if (!index || *index >= *count) {
            problem = "--shard " + text + ": " +
                      (index ? "JOB_COMPLETION_INDEX " + std::to_string(*index) + " is not below " + std::to_string(*count)
                             : problem);
            return std::nullopt;
        }
        return Shard{static_cast<size_t>(*index), static_cast<size_t>(*count)};
    }
    const auto number = Number(first, kMostShards);
    if (!number || *number == 0 || *number > *count) {
        problem = "--shard takes I/N (1 <= I <= N <= 1000000), slurm or indexed/N, not '" + text + "'";
        return std::nullopt;
    }
    return Shard{static_cast<size_t>(*number - 1), static_cast<size_t>(*count)};
}

}  // namespace vorn::cli
