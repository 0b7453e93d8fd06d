#include "cli/source_record.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/hex_text.h"
#include "engine/regular_file.h"
#include "platform/folder.h"
#include "platform/sha256.h"

namespace vorn::cli {

namespace {

constexpr char kFingerprintDomain[] = "vorn-cli source record keys v1";
constexpr size_t kLongestRecord = 512;

constexpr int64_t kSecondNs = 1'000'000'000;

bool SameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

struct timespec TimeOf(int64_t ns) {
    const int64_t whole = ns >= 0 ? ns / kSecondNs : -((-ns + kSecondNs - 1) / kSecondNs);
    return timespec{static_cast<time_t>(whole), static_cast<long>(ns - whole * kSecondNs)};
}

// Coarse times may not show a write within the slot of the input's last change, so an output
// completed in that slot may hold the content from before it. (The writer reads such an input
// only once the slot has passed, so its own outputs pass.)
bool MadeAfterUnseenChanges(const SourceRecord& record, const platform::FileInfo& input) {
    if (!HasCoarseTimes(input)) return true;
    const int64_t outputNs = static_cast<int64_t>(record.outputModified.tv_sec) * kSecondNs + record.outputModified.tv_nsec;
    return outputNs >= input.changedNs + kCoarseTimeSlotNs;
}

}  // namespace

bool InputState::operator==(const InputState& other) const {
    return inode == other.inode && size == other.size && SameTime(modified, other.modified) &&
           SameTime(changed, other.changed);
}

InputState InputStateOf(const platform::FileInfo& info) {
    return {info.inode, info.size, TimeOf(info.modifiedNs), TimeOf(info.changedNs)};
}

InputState InputStateOf(const InputVersion& version) {
    return {version.inode, version.size, TimeOf(version.modifiedNs), TimeOf(version.changedNs)};
}

std::array<uint8_t, 32> KeyFingerprint(std::span<const uint8_t, 32> contentKey, std::span<const uint8_t, 32> maskSource,
                                       const ProtectionTrailer& trailer) {
    const auto trailerBytes = trailer.Serialize();
    platform::Sha256 hash;
    // The label's terminating NUL separates it from the fixed-length fields that follow.
    hash.Add(kFingerprintDomain, sizeof kFingerprintDomain);
    hash.Add(contentKey.data(), contentKey.size());
    hash.Add(maskSource.data(), maskSource.size());
    hash.Add(trailerBytes.data(), trailerBytes.size());
    // None matches no record written with a real fingerprint.
    return hash.Finish().value_or(std::array<uint8_t, 32>{});
}

std::string SourceRecord::Text() const {
    char text[kLongestRecord];
    std::snprintf(text, sizeof text,
                  "vorn-source 1 inode=%" PRIu64 " size=%" PRId64 " mtime=%lld.%09ld ctime=%lld.%09ld "
                  "output-size=%" PRId64 " output-mtime=%lld.%09ld keys=",
                  input.inode, input.size, static_cast<long long>(input.modified.tv_sec), input.modified.tv_nsec,
                  static_cast<long long>(input.changed.tv_sec), input.changed.tv_nsec, outputSize,
                  static_cast<long long>(outputModified.tv_sec), outputModified.tv_nsec);
    return text + ToHexText({keys.data(), keys.size()});
}

std::optional<SourceRecord> SourceRecord::Parse(const std::string& text) {
    SourceRecord record;
    long long times[6] = {};
    char hex[65] = {};
    int end = 0;
    const int fields = std::sscanf(text.c_str(),
                                   "vorn-source 1 inode=%" SCNu64 " size=%" SCNd64 " mtime=%lld.%9lld ctime=%lld.%9lld "
                                   "output-size=%" SCNd64 " output-mtime=%lld.%9lld keys=%64[0-9a-f]%n",
                                   &record.input.inode, &record.input.size, &times[0], &times[1], &times[2], &times[3],
                                   &record.outputSize, &times[4], &times[5], hex, &end);
    if (fields != 10 || static_cast<size_t>(end) != text.size() || std::strlen(hex) != 64) return std::nullopt;
    record.input.modified = {static_cast<time_t>(times[0]), static_cast<long>(times[1])};
    record.input.changed = {static_cast<time_t>(times[2]), static_cast<long>(times[3])};
    record.outputModified = {static_cast<time_t>(times[4]), static_cast<long>(times[5])};
    for (size_t i = 0; i < record.keys.size(); ++i) {
        record.keys[i] = static_cast<uint8_t>(std::stoi(std::string(hex + 2 * i, 2), nullptr, 16));
    }
    return record;
}

std::optional<SourceRecord> ReadSourceRecord(const std::string& path) {
    std::string text;
    if (platform::GetAttributeOf(path, kSourceRecordAttribute, text, kLongestRecord) != 0 || text.empty()) {
        return std::nullopt;
    }
    return SourceRecord::Parse(text);
}

int WriteSourceRecord(platform::File& output, const InputState& input, const std::array<uint8_t, 32>& keys) {
    platform::FileInfo info;
    if (const int error = output.Info(info); error != 0) return error;
    const SourceRecord record{input, keys, info.size, TimeOf(info.modifiedNs)};
    return output.SetAttribute(kSourceRecordAttribute, record.Text());
}

int WriteSourceDevice(platform::File& output, const InputVersion& input) {
    char text[64];
    std::snprintf(text, sizeof text, "device=%" PRIu64 " inode-high=%" PRIu64, input.device, input.inodeHigh);
    return output.SetAttribute(kSourceDeviceAttribute, text);
}

std::optional<std::pair<uint64_t, uint64_t>> ReadSourceDevice(const platform::File& file) {
    std::string text;
    if (file.GetAttribute(kSourceDeviceAttribute, text, 64) != 0) return std::nullopt;
    uint64_t device = 0, high = 0;
    int end = 0;
    if (std::sscanf(text.c_str(), "device=%" SCNu64 " inode-high=%" SCNu64 "%n", &device, &high, &end) != 2 ||
        static_cast<size_t>(end) != text.size()) {
        return std::nullopt;
    }
    return std::make_pair(device, high);
}

bool IsOutputOf(const std::string& inputPath, const std::string& outputPath, const std::array<uint8_t, 32>& keys) {
    platform::FileInfo input, output;
    if (platform::InfoOf(inputPath, input) != 0 || !input.IsRegular()) return false;
    std::string problem, text;
    platform::File file;
    if (!OpenRegularFile(outputPath, file, problem, &output)) return false;
    if (file.GetAttribute(kSourceRecordAttribute, text, kLongestRecord) != 0 || text.empty()) return false;
    const auto record = SourceRecord::Parse(text);
    return record && record->input == InputStateOf(input) && record->keys == keys && record->outputSize == output.size &&
           record->outputSize == input.size + static_cast<int64_t>(kTrailerSize) &&
           SameTime(record->outputModified, TimeOf(output.modifiedNs)) && MadeAfterUnseenChanges(*record, input);
}

}  // namespace vorn::cli
