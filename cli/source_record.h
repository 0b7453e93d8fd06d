// What `vorn-cli protect` records with each output it makes, so that `--skip-done` skips only an
// output provably made from the input as it is now, with the same template and keys: the
// input's identity and version when its job started, a fingerprint of the key material and the
// template, and the output's own size and time. Kept as the extended attribute
// "user.vorn.source" of the output; a file system without user attributes keeps no record, and
// every such output is made again.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "engine/cipher/block_cipher.h"
#include "engine/input_version.h"
#include "engine/protected_file.h"
#include "platform/file.h"

namespace vorn::cli {

inline constexpr const char* kSourceRecordAttribute = "user.vorn.source";
// Beside the record, which leaves the device out: the input's device (and the upper half of a
// 128-bit file ID) as the writing machine numbered them, "device=N inode-high=N". With it an
// output of an earlier version of the input is told from one of another file of the same inode
// number on another disk (two fresh disks number their first files alike).
inline constexpr const char* kSourceDeviceAttribute = "user.vorn.source-device";

// The input as stat sees it. The device is left out: NFS clients number one export differently
// (each machine, each mount), while the server's file id and times are the same for all.
struct InputState {
    uint64_t inode = 0;
    int64_t size = 0;
    struct timespec modified {};
    struct timespec changed {};
    bool operator==(const InputState&) const;
};

InputState InputStateOf(const platform::FileInfo& info);
InputState InputStateOf(const InputVersion& version);

// SHA-256 over a domain label, the content key, the mask source and the trailer's bytes: equal
// only for the same keys and template; the keys cannot be had back from it.
std::array<uint8_t, 32> KeyFingerprint(std::span<const uint8_t, 32> contentKey, std::span<const uint8_t, 32> maskSource,
                                       const ProtectionTrailer& trailer);

struct SourceRecord {
    InputState input;
    std::array<uint8_t, 32> keys{};
    int64_t outputSize = 0;
    struct timespec outputModified {};

    // One line of text ("vorn-source 1 inode=... keys=<hex>"), readable with getfattr.
    std::string Text() const;
    static std::optional<SourceRecord> Parse(const std::string& text);
};

// The record on the file at `path` (a link's own, never its target's), or nullopt when it has
// none that parses.
std::optional<SourceRecord> ReadSourceRecord(const std::string& path);

// Writes the record for the complete output open as `output` (its size and time read from it):
// 0, or the errno value (ENOTSUP where the file system keeps no user attributes).
int WriteSourceRecord(platform::File& output, const InputState& input, const std::array<uint8_t, 32>& keys);

// Writes the device attribute onto `output`: 0, or the errno value.
int WriteSourceDevice(platform::File& output, const InputVersion& input);
// The device and upper file ID half that `file`'s device attribute names, or nullopt.
std::optional<std::pair<uint64_t, uint64_t>> ReadSourceDevice(const platform::File& file);

// True only when `outputPath` is a regular file whose record names `inputPath` as it is now (the
// same file, size and times), these `keys`, and the output's own size and time now; where the
// input's times are whole seconds, that time must also be past the slot of the input's last
// change. Reads file metadata and the attribute only, never content.
bool IsOutputOf(const std::string& inputPath, const std::string& outputPath, const std::array<uint8_t, 32>& keys);

}  // namespace vorn::cli
