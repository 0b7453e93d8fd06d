#include "engine/trailer_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>

#include "engine/regular_file.h"

namespace vorn {

TrailerOfFile ReadTrailerOf(const std::string& path) {
    TrailerOfFile result;
    struct stat info {};
    const int fd = OpenRegularFile(path, result.problem, &info);
    if (fd < 0) {
        result.status = TrailerOfFile::Status::CannotOpen;
        return result;
    }
    result.fileSize = static_cast<long long>(info.st_size);
    const auto trailerSize = static_cast<long long>(kTrailerSize);
    if (result.fileSize < trailerSize) {
        ::close(fd);
        result.status = TrailerOfFile::Status::TooShort;
        return result;
    }
    std::array<uint8_t, kTrailerSize> bytes{};
    const bool read = ::pread(fd, bytes.data(), bytes.size(), result.fileSize - trailerSize) == trailerSize;
    ::close(fd);
    if (read) {
        result.status = TrailerOfFile::Status::Read;
        result.trailer = ProtectionTrailer::Parse(bytes);
    }
    return result;
}

}  // namespace vorn
