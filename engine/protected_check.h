// Reading a protected file back: its trailer must name a template of a table (number, value and
// code all equal), whose keys then undo the content piece by piece; the content may then be
// compared with its source. `vorn-cli verify` and the workbench's check of its outputs share it.
#pragma once

#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/page_buffer.h"
#include "engine/protected_file.h"
#include "engine/template_keys.h"
#include "templates/authority_plate.h"

namespace vorn {

// The plate whose number, value and code equal the trailer's; null when none does.
const AuthorityPlate* PlateOfTrailer(const PlateList& plates, const ProtectionTrailer& trailer);

// The content of a protected file, decrypted in pieces of kPieceBytes (a multiple of the block
// size, so every piece starts on a block boundary) with one template's keys.
class ProtectedContent {
public:
    static constexpr size_t kPieceBytes = size_t{1} << 20;
    ProtectedContent(std::istream& file, long long length, const AuthorityPlate& plate);
    ~ProtectedContent();
    // The next piece (empty at the end); nullopt when the file fails mid-read.
    std::optional<std::span<const uint8_t>> Next();

private:
    std::istream& m_file;
    long long m_remaining;
    PageBuffer m_buffer;
    BlockCipher m_cipher;
    Key256 m_mask{};
};

// What reading a protected file back found.
struct OutputCheck {
    enum class Status {
        Matches,           // decrypted (and, with a source, equal to it)
        Missing,           // no file at the path
        NotAFile,          // something else there, or unreadable
        CannotOpen,
        TooShort,          // `fileSize` bytes, shorter than the trailer
        TrailerUnreadable,
        ForeignTrailer,    // bad magic
        UnknownTemplate,   // `trailer` names no plate of the table
        ReadError,         // the protected file failed at `offset`
        SourceUnreadable,
        SourceReadError,   // the source failed at `offset`
        LengthDiffers,     // `contentLength` against `sourceLength`
        ContentDiffers,    // the first differing byte is at `offset`
        Stopped,
    };
    Status status = Status::Matches;
    long long offset = 0;
    long long fileSize = 0;
    long long contentLength = 0;
    long long sourceLength = 0;
    ProtectionTrailer trailer;
    const AuthorityPlate* plate = nullptr;  // the trailer's template, from ReadError on

    bool ok() const { return status == Status::Matches; }
};

// Opens the protected file at `path` into `file` and finds its template in `plates`: Matches
// (with `plate` and `contentLength` set, `file` open) or why not.
OutputCheck OpenProtectedFile(const std::string& path, const PlateList& plates, std::ifstream& file);

// Reads `content` to its end against the source at `sourcePath`, which is read to its end
// whatever size it reports (files of /proc report 0). Lengths that differ are told before the
// first differing byte, which is then only their consequence. `percent` (may be empty) hears each
// change of the whole percentage of the content read; `stop` (may be null) ends the comparison
// between pieces with Stopped.
OutputCheck CompareWithSource(ProtectedContent& content, long long length, const std::string& sourcePath,
                              const std::function<void(int percent)>& percent = {},
                              const std::atomic<bool>* stop = nullptr);

// Both: the protected file at `path` checked against its source.
OutputCheck CheckAgainstSource(const std::string& path, const PlateList& plates, const std::string& sourcePath,
                               const std::function<void(int percent)>& percent = {},
                               const std::atomic<bool>* stop = nullptr);

// One output to check against its source.
struct CheckJob {
    std::string output;
    std::string source;
};

// The body of a thread that checks `jobs` in order, told to `window` like a batch: per job
// JN_JOB_STARTED, JN_PROGRESS, then JN_JOB_DONE or JN_JOB_FAILED with results[job] written
// before it; at the end JN_ENABLE_START, JN_ENABLE_CANCEL. g_stopRequested ends the job in hand
// (Stopped) and the rest are not reported. `results` is sized to `jobs` by this call.
void CheckThreadProc(JobNotifyTarget* window, const std::vector<CheckJob>& jobs, const PlateList& plates,
                     std::vector<OutputCheck>& results);

}  // namespace vorn
