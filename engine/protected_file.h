// The protected file: the input's content with every full 32-byte block masked and encrypted,
// a shorter last block in clear, then the 64-byte ProtectionTrailer.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/input_version.h"
#include "engine/job_signals.h"
#include "platform/file.h"

namespace vorn {

// 64 bytes at the end of every protected file; integers little-endian on disk.
struct ProtectionTrailer {
    std::array<char, 8> magic{'L', 'I', 'N', 'U', 'X', 'G', 'T', 'K'};
    int32_t templateValue = -1;   // the plate's m_value (stands before the number)
    int32_t templateNumber = -1;  // the plate's m_id
    std::array<char, 16> templateCode{};
    std::array<uint8_t, 32> reserved{};

    std::array<uint8_t, 64> Serialize() const;
    // Reads a trailer's bytes; the magic is taken as it stands (see HasValidMagic).
    static ProtectionTrailer Parse(std::span<const uint8_t, 64> bytes);
    bool HasValidMagic() const;
};

constexpr size_t kTrailerSize = 64;

enum EncryptResult : int {
    ENCRYPT_OK = 0,
    ENCRYPT_FAILED = -1,
    ENCRYPT_STOPPED = -10,
};

// Why a job ended without a protected file; reported beside the result code.
enum class FailReason {
    None,
    InputUnreadable,       // missing, not a regular file, or no read permission
    InputIsOutput,         // the output path names the input file itself
    ReadError,             // the input failed, or ended short of its size, while being read
    InputChanged,          // the input was written, cut, grown or replaced while being read
    OutputFolderMissing,
    OutputNotWritable,
    NameTooLong,           // the output's file name is longer than its folder allows
    NameNotAllowed,        // Windows cannot create a file of the output's name (OutputNameRefusal)
    OutputExists,          // a file holds the output path and was not to be replaced
    DiskFull,
    WriteError,
    TooManyOpenFiles,      // no descriptor left to open a file with (EMFILE, ENFILE)
    Stopped,
};

// What becomes of a file found at the output path: replaced (the client's way), or kept, in
// which case the job fails with FailReason::OutputExists, also when another process puts a
// file there while this one writes (runs sharing an output folder).
enum class ExistingOutput { Replace, Keep };

// Called once the temporary file is complete, before it is flushed and renamed, with its
// descriptor and the input's version as it was read: a caller's record of where the output came
// from goes with it. 0, or an errno value that fails the job.
using OutputRecorder = std::function<int(platform::File& output, const InputVersion& input)>;

// Whether the file found at the output path when the new output is put there (now named
// `displaced`) may be replaced by an output of `input` as it was read.
using OutputReplaceCheck = std::function<bool(const std::string& displaced, const InputVersion& input)>;

struct WriteOptions {
    ExistingOutput existing = ExistingOutput::Replace;
    // Set: under Replace, a file at the output path is replaced only when this says so of it as it
    // is at the moment of the rename, else the job fails OutputExists and the file stays
    // (PutCheckedInPlace). Unset: any file there is replaced.
    OutputReplaceCheck mayReplace;
    // The file's data and its name reach stable storage before the job counts as done. Off only
    // for scratch work: a power cut may then leave an empty or zero-filled file under the name.
    bool durable = true;
    OutputRecorder recorder;
    // A stop seen once the files' data is flushed, before any rename, fails them Stopped (and
    // removes them): for a window whose Cancel must leave nothing of the file in hand.
    bool stopBeforeRename = false;
    // Set for an input found unattended (a hot folder anyone may write to): the input is opened
    // without following a link at its name, and must be this very file and version (device,
    // inode, size, times), else the job fails InputChanged.
    std::optional<InputVersion> expectedInput;
};

class BlockCipher;
class PartialFile;

// Encrypts inputPath into outputPath with ContentCipher (keyed by the caller for the batch),
// sending JN_PROGRESS to `window` (may be null) at each change of the whole percentage and
// 100 at the end. The content goes to a temporary file in the output's folder that is flushed
// and replaces outputPath only once complete, and the folder is flushed before this returns
// ENCRYPT_OK: a failed or stopped job leaves any earlier file there intact, and a power cut after
// the return leaves the new one. An input that changes while it is read fails the job; one whose
// times are whole seconds is read only once the slot of its last change has passed (about 2 s
// after it, see WaitBeforeReadNs), so that any change while it is read shows in them.
int EncryptFile(const std::string& inputPath, const std::string& outputPath,
                const ProtectionTrailer& trailer, std::span<const uint8_t, 32> maskSource,
                JobNotifyTarget* window, FailReason* reason = nullptr, const WriteOptions& options = {});

// EncryptFile in two halves, for a caller that commits several outputs together. The first
// writes the complete protected file into its temporary file, `written` (ENCRYPT_OK only); it
// sends the percentages of the content, not the 100 that EncryptFile sends after the commit.
// `cipher`, keyed like ContentCipher, lets several files be encrypted at once (null: ContentCipher).
int WriteProtectedFile(const std::string& inputPath, const std::string& outputPath,
                       const ProtectionTrailer& trailer, std::span<const uint8_t, 32> maskSource,
                       JobNotifyTarget* window, FailReason* reason, const WriteOptions& options,
                       std::unique_ptr<PartialFile>& written, BlockCipher* cipher = nullptr);
// The second puts them under their names: every file's data flushed, then each renamed, then
// each folder flushed once (durable), or only renamed. Per file, FailReason::None for a file now
// complete under its name, or why not; a file that failed leaves no temporary file behind.
std::vector<FailReason> CommitOutputs(std::vector<std::unique_ptr<PartialFile>>& written,
                                      const WriteOptions& options);

}  // namespace vorn
