// Time and memory to plan the outputs of `vorn-cli protect`. Prints figures; not run by ctest.
//   vorn-naming-bench                  many inputs of one name into one folder, where every
//                                      output needs a number: 3,000 and 100,000 inputs
//   vorn-naming-bench --files N        a library of N files, 100 to a folder, planned into one
//                                      output folder: time, the list's own memory and the peak
//                                      (run once per N, so that each peak is its own)
//   vorn-naming-bench --files N --shards K   the same for the first of K shards, as one task of
//                                      an array job plans it
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/job_plan.h"

namespace {

long PeakKib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int SameNamed() {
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

int Library(size_t count, size_t shards) {
    std::vector<std::string> inputs;
    inputs.reserve(count);
    size_t pathBytes = 0;
    char path[96];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(path, sizeof path, "/tmp/vorn-bench-none/library/show-%05zu/episode-%07zu.mp4", i / 100, i);
        inputs.emplace_back(path);
        pathBytes += inputs.back().size();
    }
    const long listKib = PeakKib();
    const auto start = std::chrono::steady_clock::now();
    const auto jobs = vorn::cli::PlanShardJobs(inputs, "/tmp/vorn-bench-none/out", vorn::cli::Shard{0, shards},
                                               [](size_t) { return true; });
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    const long peakKib = PeakKib();
    const double perFile = static_cast<double>(peakKib - listKib) * 1024.0 / static_cast<double>(count);
    std::printf("%8zu listed files (paths of %.0f bytes), shard 1/%zu: %zu jobs planned and named in %.2f s; peak "
                "%ld KiB, of which the list %ld KiB; %.0f bytes per file beyond the list (last output %s)\n",
                count, static_cast<double>(pathBytes) / static_cast<double>(count), shards, jobs.size(),
                seconds.count(), peakKib, listKib, perFile, jobs.back().encryptedFile.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if ((argc == 3 || (argc == 5 && std::strcmp(argv[3], "--shards") == 0)) && std::strcmp(argv[1], "--files") == 0) {
        const size_t shards = argc == 5 ? std::strtoull(argv[4], nullptr, 10) : 1;
        return Library(std::strtoull(argv[2], nullptr, 10), shards < 1 ? 1 : shards);
    }
    if (argc != 1) {
        std::fprintf(stderr, "usage: vorn-naming-bench [--files N [--shards K]]\n");
        return 2;
    }
    return SameNamed();
}
