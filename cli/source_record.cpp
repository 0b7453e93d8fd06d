#include "cli/source_record.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/hex_text.h"
#include "engine/regular_file.h"

namespace vorn::cli {

namespace {

constexpr char kFingerprintDomain[] = "vorn-cli source record keys v1";
constexpr size_t kLongestRecord = 512;

bool SameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Coarse times may not show a write within the slot of the input's last change, so an output
// completed in that slot may hold the content from before it. (The writer reads such an input
// only once the slot has passed, so its own outputs pass.)
bool MadeAfterUnseenChanges(const SourceRecord& record, const struct stat& input) {
    if (!HasCoarseTimes(input)) return true;
    const int64_t second = 1'000'000'000;
    const int64_t outputNs = static_cast<int64_t>(record.outputModified.tv_sec) * second + record.outputModified.tv_nsec;
    return outputNs >= static_cast<int64_t>(input.st_ctim.tv_sec) * second + kCoarseTimeSlotNs;
}

}  // namespace

bool InputState::operator==(const InputState& other) const {
    return inode == other.inode && size == other.size && SameTime(modified, other.modified) &&
           SameTime(changed, other.changed);
}

InputState InputStateOf(const struct stat& info) {
    return {static_cast<uint64_t>(info.st_ino), static_cast<int64_t>(info.st_size), info.st_mtim, info.st_ctim};
}

InputState InputStateOf(const InputVersion& version) {
    auto time = [](int64_t ns) {
        const int64_t second = 1'000'000'000;
        const int64_t whole = ns >= 0 ? ns / second : -((-ns + second - 1) / second);
        return timespec{static_cast<time_t>(whole), static_cast<long>(ns - whole * second)};
    };
    return {version.inode, version.size, time(version.modifiedNs), time(version.changedNs)};
}

std::array<uint8_t, 32> KeyFingerprint(std::span<const uint8_t, 32> contentKey, std::span<const uint8_t, 32> maskSource,
                                       const ProtectionTrailer& trailer) {
    std::array<uint8_t, 32> digest{};
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    const auto trailerBytes = trailer.Serialize();
    unsigned int size = 0;
    // The label's terminating NUL separates it from the fixed-length fields that follow.
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1 ||
        EVP_DigestUpdate(context.get(), kFingerprintDomain, sizeof kFingerprintDomain) != 1 ||
        EVP_DigestUpdate(context.get(), contentKey.data(), contentKey.size()) != 1 ||
        EVP_DigestUpdate(context.get(), maskSource.data(), maskSource.size()) != 1 ||
        EVP_DigestUpdate(context.get(), trailerBytes.data(), trailerBytes.size()) != 1 ||
        EVP_DigestFinal_ex(context.get(), digest.data(), &size) != 1 || size != digest.size()) {
        digest.fill(0);  // matches no record written with a real fingerprint
    }
    return digest;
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
    char text[kLongestRecord];
    const ssize_t length = ::lgetxattr(path.c_str(), kSourceRecordAttribute, text, sizeof text);
    if (length <= 0) return std::nullopt;
    return SourceRecord::Parse(std::string(text, static_cast<size_t>(length)));
}

int WriteSourceRecord(int fd, const InputState& input, const std::array<uint8_t, 32>& keys) {
    struct stat output {};
    if (::fstat(fd, &output) != 0) return errno;
    SourceRecord record{input, keys, static_cast<int64_t>(output.st_size), output.st_mtim};
    const std::string text = record.Text();
    return ::fsetxattr(fd, kSourceRecordAttribute, text.data(), text.size(), 0) == 0 ? 0 : errno;
}

bool IsOutputOf(const std::string& inputPath, const std::string& outputPath, const std::array<uint8_t, 32>& keys) {
    struct stat input {};
    if (::stat(inputPath.c_str(), &input) != 0 || !S_ISREG(input.st_mode)) return false;
    std::string problem;
    struct stat output {};
    const int fd = OpenRegularFile(outputPath, problem, &output);
    if (fd < 0) return false;
    char text[kLongestRecord];
    const ssize_t length = ::fgetxattr(fd, kSourceRecordAttribute, text, sizeof text);
    ::close(fd);
    if (length <= 0) return false;
    const auto record = SourceRecord::Parse(std::string(text, static_cast<size_t>(length)));
    return record && record->input == InputStateOf(input) && record->keys == keys &&
           record->outputSize == output.st_size && record->outputSize == input.st_size + static_cast<off_t>(kTrailerSize) &&
           SameTime(record->outputModified, output.st_mtim) && MadeAfterUnseenChanges(*record, input);
}

}  // namespace vorn::cli
