/*
 * Tells protected files by their content and temporary files by their name alone: the first check
 * opens the file and parses its last kTrailerSize bytes, the second never touches the disk.
 */
#include "protected_input.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>

#include "output_naming.h"
#include "partial_file.h"
#include "protected_file.h"
#include "regular_file.h"

namespace vorn::cli {

bool IsProtectedFile(const std::string& path) {
    std::string problem;
    const int fd = OpenRegularFile(path, problem);
    if (fd < 0) return false;
    struct stat info {};
    std::array<uint8_t, kTrailerSize> bytes{};
    const auto trailerSize = static_cast<off_t>(kTrailerSize);
    // The size test runs before the read, so the offset cannot be negative; a short read counts as
    // not protected.
    const bool read = ::fstat(fd, &info) == 0 && info.st_size >= trailerSize &&
                      ::pread(fd, bytes.data(), bytes.size(), info.st_size - trailerSize) == trailerSize;
    ::close(fd);
    return read && ProtectionTrailer::Parse(bytes).HasValidMagic();
}

bool IsTemporaryFileName(const std::string& path) { return IsPartialName(FileNameOf(path)); }

}  // namespace vorn::cli
