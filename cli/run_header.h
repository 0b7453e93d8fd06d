// The first line of a `protect --json` run: which run this is and what it was asked to do (the
// list, by its fingerprint, and its shard of it), so that an account of many runs can tell what
// is missing: a run that ended before its summary object, a shard that never ran, runs of lists
// that are not the same.
#pragma once

#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cli/shard.h"

namespace vorn::cli {

struct RunHeader {
    std::string run;   // 16 hexadecimal digits, new for every run
    std::string list;  // ListFingerprint of every input path, in order
    size_t paths = 0;  // places in the list
    Shard shard;
};

// SHA-256, as 64 lower-case hexadecimal digits, of the paths in order: the same paths in the
// same order give the same text, any path added, dropped, changed or moved gives another.
std::string ListFingerprint(const std::vector<std::string>& paths);

// A run's own name, unlikely to be any other run's.
std::string NewRunId();

// {"run":"...","list":"...","paths":N,"shard":"I/N"}
std::string RunHeaderLine(const RunHeader& header);

// The header such a line holds, read back; nothing when `object` is none (a field missing or
// of another kind, a shard that is no I/N).
std::optional<RunHeader> ReadRunHeader(const nlohmann::json& object);

}  // namespace vorn::cli
