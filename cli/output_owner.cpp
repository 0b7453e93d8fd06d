#include "cli/output_owner.h"

#include "cli/source_record.h"
#include "engine/trailer_file.h"
#include "platform/file.h"
#include "platform/file_info.h"

namespace vorn::cli {

namespace {

constexpr size_t kLongestRecord = 512;

bool SameTime(const struct timespec& time, int64_t ns) {
    return static_cast<int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec == ns;
}

// Whole-second times may be shared by files copied in one second onto two fresh disks: there the
// device must also match.
bool CoarseTimes(const InputVersion& input) {
    return input.modifiedNs % 1'000'000'000 == 0 && input.changedNs % 1'000'000'000 == 0;
}

}  // namespace

OutputHolder WhatHoldsOutput(const std::string& outputPath, const InputVersion& input) {
    platform::FileInfo named;
    if (platform::LinkInfoOf(outputPath, named) != 0) return OutputHolder::Nothing;
    if (!named.IsRegular()) return OutputHolder::Other;
    platform::File file;
    platform::FileInfo info;
    if (platform::OpenForReading(outputPath, file, false) != 0 || file.Info(info) != 0 || !info.IsRegular() ||
        !info.SameFileAs(named)) {
        return OutputHolder::Other;
    }
    if (info.device == input.device && info.inode == input.inode && info.inodeHigh == input.inodeHigh) {
        return OutputHolder::Other;  // the input itself
    }
    std::string text;
    if (file.GetAttribute(kSourceRecordAttribute, text, kLongestRecord) != 0) return OutputHolder::Other;
    const auto record = SourceRecord::Parse(text);
    if (!record || record->outputSize != info.size || !SameTime(record->outputModified, info.modifiedNs) ||
        info.size < static_cast<int64_t>(kTrailerSize) || !ReadTrailerOf(outputPath).IsProtected()) {
        return OutputHolder::Other;
    }
    if (record->input.inode != input.inode) return OutputHolder::Other;
    const auto device = ReadSourceDevice(file);
    const bool sameDevice = device && device->first == input.device && device->second == input.inodeHigh;
    if (sameDevice) return OutputHolder::OwnOutput;
    // Without the device (another machine's mount of a shared disk numbers it otherwise, or an
    // output of a build that kept none) only this very version is proof.
    const bool thisVersion = record->input == InputStateOf(input);
    return thisVersion && !CoarseTimes(input) ? OutputHolder::OwnOutput : OutputHolder::Other;
}

bool HoldsOwnOutput(const std::string& outputPath, const InputVersion& input) {
    return WhatHoldsOutput(outputPath, input) == OutputHolder::OwnOutput;
}

}  // namespace vorn::cli
