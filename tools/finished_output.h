// Whether an input's protected file is already there, for `vorn-cli protect --skip-done`.
#pragma once

#include <string>

#include "protected_file.h"

namespace vorn::cli {

// True only when `outputPath` is a regular file exactly kTrailerSize bytes longer than the
// regular file `inputPath`, not older than it, and ending in a trailer with the magic and
// `trailer`'s template number, value and code. The name alone never counts: a file of another
// template, of another length, older than the input or without our trailer is made again.
bool IsFinishedOutput(const std::string& inputPath, const std::string& outputPath, const ProtectionTrailer& trailer);

}  // namespace vorn::cli
