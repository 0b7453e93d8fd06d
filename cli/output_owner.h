// The one rule by which every command (protect, its shards and --skip-done, watch) treats a file
// found at an output path: it is replaced only when it provably holds this input's own earlier
// output. Its source record must vouch for the file as it is now (the output's size and time, the
// trailer's magic) and name this input by what the file is, never by a name: this very version
// (inode, size and times to the nanosecond, as no other file has them), or an earlier version of
// the same file (the same inode on the same device, as the device attribute beside the record
// says). Another input's output, a user's file, a file without a record (a file system without
// user attributes among them) or one changed since it was made is passed by.
#pragma once

#include <string>

#include "engine/input_version.h"

namespace vorn::cli {

enum class OutputHolder { Nothing, OwnOutput, Other };

// What holds `outputPath` for the input of `input` (its version as read or settled): nothing
// (no name there; other problems are the writer's to find and report), its own earlier output,
// or anything else. Reads metadata, the attributes and the last 64 bytes, never content.
OutputHolder WhatHoldsOutput(const std::string& outputPath, const InputVersion& input);

// WhatHoldsOutput(...) == OwnOutput.
bool HoldsOwnOutput(const std::string& outputPath, const InputVersion& input);

}  // namespace vorn::cli
