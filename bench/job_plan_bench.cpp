// Time to plan the outputs of `vorn-cli protect` for many inputs of one name into one folder,
// the case where every output needs a number. Prints figures; not run by ctest.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/job_plan.h"

int main() {
    for (const int count : {3000, 100000}) {
        std::vector<std::string> inputs;
        inputs.reserve(count);
        for (int i = 0; i < count; ++i) inputs.push_back("/tmp/vorn-bench-none/d" + std::to_string(i) + "/clip.mp4");
        const auto start = std::chrono::steady_clock::now();
        const auto jobs = vorn::cli::PlanJobs(inputs, "/tmp/vorn-bench-none/out");
        const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
        std::printf("%6d same-named inputs: %.3f s (last output %s)\n", count, seconds.count(),
                    jobs.back().encryptedFile.c_str());
    }
    return 0;
}
