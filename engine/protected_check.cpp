/*
 * Undoes protected files and checks them against their sources. OpenProtectedFile reads the
 * trailer, finds its plate and opens the stream; ProtectedContent then decrypts from that stream
 * one piece at a time into a single reused buffer, and CompareWithSource pulls those pieces and
 * reads the source in step. CheckAgainstSource joins the two halves, and CheckThreadProc runs it
 * over a list of jobs, sharing g_stopRequested with the batch worker. Results point into the plate
 * table, so the table must outlive them.
 */
#include "engine/protected_check.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/trailer_file.h"
#include "platform/file_info.h"
#include "platform/path_text.h"

namespace vorn {

// Next() leaves want % 32 bytes undecrypted, which is right only for the tail of the whole
// content; this keeps earlier pieces free of such a remainder.
static_assert(ProtectedContent::kPieceBytes % 32 == 0);

const AuthorityPlate* PlateOfTrailer(const PlateList& plates, const ProtectionTrailer& trailer) {
    for (const auto& plate : plates) {
        if (plate.m_id == trailer.templateNumber && plate.m_value == trailer.templateValue &&
            plate.m_code == trailer.templateCode) {
            return &plate;
        }
    }
    return nullptr;
}

// Keeps a reference to the stream and reads on from its current position, so the stream must
// outlive this object and stand at the start of the content.
ProtectedContent::ProtectedContent(std::istream& file, long long length, const AuthorityPlate& plate)
    : m_file(file), m_remaining(length), m_buffer(kPieceBytes) {
    const ContentKeys keys = ContentKeysOf(plate);
    m_cipher.SetKey(keys.contentKey, true);
    m_mask = keys.maskSource;
}

ProtectedContent::~ProtectedContent() { SecureWipe(m_mask.data(), m_mask.size()); }

std::optional<std::span<const uint8_t>> ProtectedContent::Next() {
    const auto want = static_cast<size_t>(std::min<long long>(m_remaining, kPieceBytes));
    if (want == 0) return std::span<const uint8_t>();
    // A short read also sets the stream's fail state, so a file cut since `length` was taken gives
    // nullopt, not a shorter piece.
    if (!m_file.read(reinterpret_cast<char*>(m_buffer.get()), static_cast<std::streamsize>(want))) {
        return std::nullopt;
    }
    m_remaining -= static_cast<long long>(want);
    // Decrypts in place. The writer leaves the bytes after the last whole block in clear, so they
    // pass through as read: of 70 bytes, two blocks (64) are decrypted and 6 stay.
    m_cipher.DecryptMaskedBlocks(m_buffer.get(), m_buffer.get(), want / 32, m_mask);
    // The span views m_buffer, so the following call overwrites it.
    return std::span<const uint8_t>(m_buffer.get(), want);
}

OutputCheck OpenProtectedFile(const std::string& path, const PlateList& plates, std::ifstream& file) {
    using Status = OutputCheck::Status;
    OutputCheck check;
    auto fail = [&](Status status) {
        check.status = status;
        return check;
    };
    platform::FileInfo info;
    if (const int error = platform::InfoOf(path, info); error != 0) {
        return fail(error == ENOENT ? Status::Missing : Status::NotAFile);
    }
    // Tested before anything opens the path, since opening a FIFO for reading can wait for a
    // writer.
    if (!info.IsRegular()) return fail(Status::NotAFile);
    const TrailerOfFile read = ReadTrailerOf(path);
    check.fileSize = read.fileSize;
    switch (read.status) {
        case TrailerOfFile::Status::CannotOpen: return fail(Status::CannotOpen);
        case TrailerOfFile::Status::TooShort: return fail(Status::TooShort);
        case TrailerOfFile::Status::ReadError: return fail(Status::TrailerUnreadable);
        case TrailerOfFile::Status::Read: break;
    }
    // Stored before the checks below, so that a ForeignTrailer or UnknownTemplate result still
    // carries the trailer it is about.
    check.trailer = read.trailer;
    if (!check.trailer.HasValidMagic()) return fail(Status::ForeignTrailer);
    check.plate = PlateOfTrailer(plates, check.trailer);
    if (!check.plate) return fail(Status::UnknownTemplate);
    check.contentLength = read.ContentLength();
    // A fresh stream starts at offset 0, where the content begins, as ProtectedContent needs.
    file.open(platform::ToPath(path), std::ios::binary);
    if (!file) return fail(Status::CannotOpen);
    return check;
}

OutputCheck CompareWithSource(ProtectedContent& content, long long length, const std::string& sourcePath,
                              const std::function<void(int percent)>& percent, const std::atomic<bool>* stop) {
    using Status = OutputCheck::Status;
    OutputCheck check;
    check.contentLength = length;
    auto fail = [&](Status status, long long offset = 0) {
        check.status = status;
        check.offset = offset;
        return check;
    };
    std::ifstream source(platform::ToPath(sourcePath), std::ios::binary);
    if (!source) return fail(Status::SourceUnreadable);
    PageBuffer expectedBuffer(ProtectedContent::kPieceBytes);
    uint8_t* const expected = expectedBuffer.get();
    // Reaching the end sets eofbit and failbit but not badbit. The callers therefore take a low
    // count as the end of the source and test bad() for real errors.
    auto readSource = [&](size_t want) {
        source.read(reinterpret_cast<char*>(expected), static_cast<std::streamsize>(want));
        return static_cast<size_t>(source.gcount());
    };
    long long sourceLength = 0, contentRead = 0;
    int lastPercent = -1;
    std::optional<long long> firstDifference;
    while (!firstDifference) {
        if (stop && stop->load()) return fail(Status::Stopped);
        const auto piece = content.Next();
        // While no difference is found, both sides have advanced equally, so sourceLength is also
        // the offset in the content.
        if (!piece) return fail(Status::ReadError, sourceLength);
        if (piece->empty()) break;
        const size_t got = readSource(piece->size());
        if (source.bad()) return fail(Status::SourceReadError, sourceLength);
        const size_t common = std::min(got, piece->size());
        size_t at = 0;
        // The scan needs no bound: memcmp has just shown a difference within `common`. With at = 5
        // in the second piece, the offset is 1048576 + 5 = 1048581.
        if (std::memcmp(piece->data(), expected, common) != 0) {
            while ((*piece)[at] == expected[at]) ++at;
            firstDifference = sourceLength + static_cast<long long>(at);
        } else if (got < piece->size()) {
            firstDifference = sourceLength + static_cast<long long>(got);
        }
        sourceLength += static_cast<long long>(got);
        contentRead += static_cast<long long>(piece->size());
        // For 3 MiB of content the three pieces report 33, 66 and 100. Starting lastPercent at -1
        // lets a first value of 0 through.
        if (const int now = length > 0 ? static_cast<int>(contentRead * 100 / length) : 100; percent && now != lastPercent) {
            percent(lastPercent = now);
        }
    }
    // Only counts what is left of the source. With 100 bytes of content and 130 of source, the
    // loop above finds no difference and this adds the other 30, giving LengthDiffers.
    for (size_t got; (got = readSource(ProtectedContent::kPieceBytes)) > 0;) sourceLength += static_cast<long long>(got);
    if (source.bad()) return fail(Status::SourceReadError, sourceLength);
    check.sourceLength = sourceLength;
    if (sourceLength != length) return fail(Status::LengthDiffers);
    if (firstDifference) return fail(Status::ContentDiffers, *firstDifference);
    return check;
}

OutputCheck CheckAgainstSource(const std::string& path, const PlateList& plates, const std::string& sourcePath,
                               const std::function<void(int percent)>& percent, const std::atomic<bool>* stop) {
    std::ifstream file;
    OutputCheck opened = OpenProtectedFile(path, plates, file);
    if (!opened.ok()) return opened;
    ProtectedContent content(file, opened.contentLength, *opened.plate);
    OutputCheck compared = CompareWithSource(content, opened.contentLength, sourcePath, percent, stop);
    // CompareWithSource starts from a fresh OutputCheck, so what opening found is copied over.
    compared.fileSize = opened.fileSize;
    compared.trailer = opened.trailer;
    compared.plate = opened.plate;
    return compared;
}

// `window` is used unchecked and must not be null.
void CheckThreadProc(JobNotifyTarget* window, const std::vector<CheckJob>& jobs, const PlateList& plates,
                     std::vector<OutputCheck>& results) {
    results.assign(jobs.size(), OutputCheck());
    // Jobs not reached after a stop keep a default result, whose status is Matches; the
    // notifications tell which jobs were really checked.
    for (int job = 0; job < static_cast<int>(jobs.size()) && !g_stopRequested.load(); ++job) {
        window->SendJobNotify(JN_JOB_STARTED, &job);
        const auto percent = [&](int value) { window->SendJobNotify(JN_PROGRESS, &value); };
        OutputCheck& result = results[static_cast<size_t>(job)];
        result = CheckAgainstSource(jobs[static_cast<size_t>(job)].output, plates, jobs[static_cast<size_t>(job)].source,
                                    percent, &g_stopRequested);
        window->SendJobNotify(result.ok() ? JN_JOB_DONE : JN_JOB_FAILED, &job);
    }
    // Set before the end codes, as the batch worker does: a batch started once Start is usable
    // again clears it, and this ending thread must not overwrite that.
    g_stopRequested.store(true);
    window->SendJobNotify(JN_ENABLE_START, nullptr);
    window->SendJobNotify(JN_ENABLE_CANCEL, nullptr);
}

}  // namespace vorn
