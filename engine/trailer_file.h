// Reading the trailer at the end of a file that may be a protected file.
#pragma once

#include <string>

#include "engine/protected_file.h"

namespace vorn {

struct TrailerOfFile {
    enum class Status {
        Read,        // `trailer` holds the file's last 64 bytes (the magic is not checked)
        CannotOpen,  // not a regular file, or not readable: `problem` says why
        TooShort,    // fewer than 64 bytes
        ReadError,   // the file's size or its last bytes could not be read
    };
    Status status = Status::ReadError;
    std::string problem;
    long long fileSize = 0;  // with Read and TooShort
    ProtectionTrailer trailer;

    bool IsProtected() const { return status == Status::Read && trailer.HasValidMagic(); }
    long long ContentLength() const { return fileSize - static_cast<long long>(kTrailerSize); }
};

// Opens `path` (a regular file only, see OpenRegularFile) and reads its last 64 bytes.
TrailerOfFile ReadTrailerOf(const std::string& path);

}  // namespace vorn
