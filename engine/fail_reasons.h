// Every reason a job fails for, a row each, with the code vorn-cli reports it by. The texts that
// tell a reason to the user stay beside the literals the translation tools read (vorn-cli's in
// cli/cli_texts.cpp, the workbench's in workbench/workbench_texts.cpp), as lists with a row per
// row of this table, in its order (FollowsFailReasons checks that at compile time).
#pragma once

#include <array>
#include <cstddef>

#include "engine/protected_file.h"

namespace vorn {

struct FailReasonRow {
    FailReason reason;
    const char* code;  // vorn-cli's reports and --json
};

inline constexpr std::array<FailReasonRow, 14> kFailReasons = {{
    {FailReason::InputUnreadable, "input-unreadable"},
    {FailReason::InputIsOutput, "input-is-output"},
    {FailReason::ReadError, "read-error"},
    {FailReason::InputChanged, "input-changed"},
    {FailReason::OutputFolderMissing, "output-folder-missing"},
    {FailReason::OutputNotWritable, "output-not-writable"},
    {FailReason::DiskFull, "disk-full"},
    {FailReason::WriteError, "write-error"},
    {FailReason::NameTooLong, "name-too-long"},
    {FailReason::NameNotAllowed, "name-not-allowed"},
    {FailReason::OutputExists, "output-exists"},
    {FailReason::TooManyOpenFiles, "too-many-open-files"},
    {FailReason::Stopped, "stopped"},
    {FailReason::None, "failed"},  // a failure without a known reason
}};

// The row of `reason` in kFailReasons.
constexpr size_t FailReasonRowOf(FailReason reason) {
    for (size_t row = 0; row < kFailReasons.size(); ++row) {
        if (kFailReasons[row].reason == reason) return row;
    }
    return kFailReasons.size() - 1;
}

constexpr const char* FailReasonCode(FailReason reason) { return kFailReasons[FailReasonRowOf(reason)].code; }

// True when `texts` (rows with a `reason`) has a row for each row of kFailReasons, in its order.
template <typename Row, size_t N>
constexpr bool FollowsFailReasons(const Row (&texts)[N]) {
    if (N != kFailReasons.size()) return false;
    for (size_t row = 0; row < N; ++row) {
        if (texts[row].reason != kFailReasons[row].reason) return false;
    }
    return true;
}

}  // namespace vorn
