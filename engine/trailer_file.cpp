/*
 * Reads a regular file's last kTrailerSize bytes by position, with a status that starts as
 * ReadError and changes once a step settles the outcome.
 */
#include "engine/trailer_file.h"

#include <array>

#include "engine/regular_file.h"

namespace vorn {

TrailerOfFile ReadTrailerOf(const std::string& path) {
    TrailerOfFile result;
    platform::File file;
    platform::FileInfo info;
    if (!OpenRegularFile(path, file, result.problem, &info)) {
        result.status = TrailerOfFile::Status::CannotOpen;
        return result;
    }
    result.fileSize = static_cast<long long>(info.size);
    const auto trailerSize = static_cast<long long>(kTrailerSize);
    // Keeps the read offset below from going negative; a file of exactly kTrailerSize bytes is
    // read from offset 0.
    if (result.fileSize < trailerSize) {
        result.status = TrailerOfFile::Status::TooShort;
        return result;
    }
    std::array<uint8_t, kTrailerSize> bytes{};
    const bool read = file.ReadAt(bytes.data(), bytes.size(), result.fileSize - trailerSize) == trailerSize;
    if (read) {
        result.status = TrailerOfFile::Status::Read;
        result.trailer = ProtectionTrailer::Parse(bytes);
    }
    return result;
}

}  // namespace vorn
