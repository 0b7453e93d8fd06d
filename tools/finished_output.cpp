/*
 * Decides from metadata and the trailer alone whether an output matches its input and template,
 * without comparing any content. The cheap checks on size and age come first, the trailer's fields
 * last, and a failure at any step counts as not finished.
 */
#include "finished_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>

#include "regular_file.h"

namespace vorn::cli {

namespace {

// Nanoseconds matter only within the same second: 10 s 5 ns is older than 10 s 7 ns, while equal
// times pass.
bool NotOlder(const struct timespec& output, const struct timespec& input) {
    return output.tv_sec != input.tv_sec ? output.tv_sec > input.tv_sec : output.tv_nsec >= input.tv_nsec;
}

}  // namespace

bool IsFinishedOutput(const std::string& inputPath, const std::string& outputPath, const ProtectionTrailer& trailer) {
    struct stat input {};
    if (::stat(inputPath.c_str(), &input) != 0 || !S_ISREG(input.st_mode)) return false;
    std::string problem;
    const int fd = OpenRegularFile(outputPath, problem);
    if (fd < 0) return false;
    // Size, age and trailer are all read from the one open file.
    struct stat output {};
    std::array<uint8_t, kTrailerSize> bytes{};
    const auto trailerSize = static_cast<off_t>(kTrailerSize);
    // The order matters: once the sizes agree, the read offset equals the input's size and cannot
    // be negative.
    const bool read = ::fstat(fd, &output) == 0 && output.st_size == input.st_size + trailerSize &&
                      NotOlder(output.st_mtim, input.st_mtim) &&
                      ::pread(fd, bytes.data(), bytes.size(), output.st_size - trailerSize) == trailerSize;
    ::close(fd);
    if (!read) return false;
    const auto found = ProtectionTrailer::Parse(bytes);
    return found.HasValidMagic() && found.templateNumber == trailer.templateNumber &&
           found.templateValue == trailer.templateValue && found.templateCode == trailer.templateCode;
}

}  // namespace vorn::cli
