// The writer streams the input in large chunks and hands whole runs of blocks to the cipher,
// yet keeps every observable of the block-by-block procedure: the same bytes, a progress
// message at each block where the whole percentage changes (runs are cut exactly there), and a
// stop honoured between runs of at most kMaxRunBlocks. The output is written to a temporary
// file beside it and renamed over the output path only once the trailer is written and the
// file closed: a failed or stopped job never leaves a partial file or destroys an earlier one.
// Only a killed process leaves its temporary file behind; see partial_file.cpp for how a later
// batch tells such a leftover from a file still being written.
// Chunks are read into a buffer the cipher works on in the processor's cache; a large input's
// chunks are written by a thread of their own (chunk_writer) while the next are read and
// encrypted, the system's own read-ahead keeping the disk busy. (Asking it to read 8 MiB windows
// ahead as well made the reading thread wait while each window was queued: slower than a plain
// `dd` from a cold cache. Reading the input through a memory map instead was
// measured three to four times slower in processor time: the cipher then reads the page cache
// through page faults and 4 KiB mappings.) The input's identity and times are taken when it is
// opened and compared once it has been read: a file written, cut, grown or replaced meanwhile
// fails the job, since what was read may mix two versions. Where the times are whole seconds,
// the first read waits until the slot of the file's last change has passed (up to about 2 s):
// a write before then is read, any later one shows in the times.
// "Done" means durable: the temporary file's data is flushed before the rename and the folder
// after it, so a power cut leaves either the earlier file or the complete new one.
#include "engine/protected_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "engine/chunk_writer.h"
#include "engine/cipher/block_cipher.h"
#include "engine/output_naming.h"
#include "engine/page_buffer.h"
#include "engine/partial_file.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/process.h"

namespace vorn {

std::atomic<bool> g_stopRequested{false};

namespace {

// Small enough that the chunk stays in the processor's L2 cache between read, cipher and write.
constexpr size_t kChunkBytes = size_t{256} << 10;
constexpr size_t kMaxRunBlocks = 512;
// From this size on, chunks are written by a thread of their own while the next are read and
// encrypted; below it, starting the thread and its buffers (about 6 ms here, most of it the
// first touch of fresh pages) costs more than the overlap saves.
constexpr int64_t kPipelineFromBytes = int64_t{16} << 20;
// Chunks in flight between the cipher and the writing thread: enough to ride out an uneven
// write, few enough to stay in the processor's cache.
constexpr size_t kWriterDepth = 4;

// On one core the writing thread only takes turns with the cipher: reading, encrypting and
// writing in one thread then costs less (0.71 against 0.78 s for 1 GiB in the page cache).
bool WritingThreadPays() {
    static const bool pays = platform::UsableCores() > 1;
    return pays;
}

void StoreLittleEndian(uint8_t* out, int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

int32_t LoadLittleEndian(const uint8_t* in) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t{in[i]} << (8 * i);
    return static_cast<int32_t>(v);
}

// Whole percentage as the block-by-block procedure computes it: division first, then truncation.
// An input that grew while being read stays at 100 rather than overflowing.
int PercentOf(int64_t processed, int64_t total) {
    if (processed >= total) return 100;
    return static_cast<int>(static_cast<double>(processed) / static_cast<double>(total) * 100.0);
}

// Number of blocks, at most `limit`, up to and including the first block whose end changes the
// whole percentage away from `lastPercent` (or `limit` when none does).
size_t BlocksUntilPercentChange(int64_t processed, int64_t total, int lastPercent, size_t limit) {
    auto changedAfter = [&](size_t k) {
        return PercentOf(processed + static_cast<int64_t>(32 * k), total) != lastPercent;
    };
    if (!changedAfter(limit)) return limit;
    size_t low = 1, high = limit;  // the percentage only rises, so the first change is unique
    while (low < high) {
        const size_t mid = low + (high - low) / 2;
        if (changedAfter(mid)) high = mid; else low = mid + 1;
    }
    return low;
}

// The process, or the whole system, has no descriptor left: a limit or a load to tell the user
// about, not a fault of the file or folder at hand.
bool NoDescriptorLeft(int error) { return platform::IsOutOfHandles(error); }

FailReason ReasonForCreate(int error) {
    if (NoDescriptorLeft(error)) return FailReason::TooManyOpenFiles;
    if (platform::IsDiskFull(error)) return FailReason::DiskFull;
    switch (error) {
        case ENOENT:
        case ENOTDIR: return FailReason::OutputFolderMissing;
        case ENAMETOOLONG: return FailReason::NameTooLong;
        default: return FailReason::OutputNotWritable;
    }
}

FailReason ReasonForWrite(int error) {
    return platform::IsDiskFull(error) ? FailReason::DiskFull : FailReason::WriteError;
}

// Fills `buffer` from `file` until it is full or the input ends; -1 on a read error. A read that
// stops short exactly `left` bytes in, where the file ended when it was opened, ends it without
// asking for the end once more: a file grown since then shows in its version, compared after
// the last read.
int64_t ReadFully(platform::File& file, uint8_t* buffer, size_t size, int64_t left) {
    size_t filled = 0;
    while (filled < size) {
        const int64_t n = file.Read(buffer + filled, size - filled);
        if (n == 0) break;
        if (n < 0) return -1;
        filled += static_cast<size_t>(n);
        if (filled < size && static_cast<int64_t>(filled) == left) break;
    }
    return static_cast<int64_t>(filled);
}


// Sleeps `ns` in steps short enough for a stop to end it soon; false when stopped.
bool SleepUnlessStopped(int64_t ns) {
    constexpr int64_t kStepNs = 10'000'000;
    for (; ns > 0; ns -= kStepNs) {
        if (g_stopRequested.load(std::memory_order_relaxed)) return false;
        platform::SleepNs(std::min(ns, kStepNs));
    }
    return !g_stopRequested.load(std::memory_order_relaxed);
}

}  // namespace

std::array<uint8_t, 64> ProtectionTrailer::Serialize() const {
    std::array<uint8_t, 64> bytes{};
    std::memcpy(bytes.data(), magic.data(), 8);
    StoreLittleEndian(bytes.data() + 8, templateValue);
    StoreLittleEndian(bytes.data() + 12, templateNumber);
    std::memcpy(bytes.data() + 16, templateCode.data(), 16);
    std::memcpy(bytes.data() + 32, reserved.data(), 32);
    return bytes;
}

ProtectionTrailer ProtectionTrailer::Parse(std::span<const uint8_t, 64> bytes) {
    ProtectionTrailer trailer;
    std::memcpy(trailer.magic.data(), bytes.data(), 8);
    trailer.templateValue = LoadLittleEndian(bytes.data() + 8);
    trailer.templateNumber = LoadLittleEndian(bytes.data() + 12);
    std::memcpy(trailer.templateCode.data(), bytes.data() + 16, 16);
    std::memcpy(trailer.reserved.data(), bytes.data() + 32, 32);
    return trailer;
}

bool ProtectionTrailer::HasValidMagic() const {
    return std::memcmp(magic.data(), "LINUXGTK", 8) == 0;
}

int WriteProtectedFile(const std::string& inputPath, const std::string& outputPath,
                       const ProtectionTrailer& trailer, std::span<const uint8_t, 32> maskSource,
                       JobNotifyTarget* window, FailReason* reason, const WriteOptions& options,
                       std::unique_ptr<PartialFile>& written, BlockCipher* cipher) {
    FailReason ignored;
    FailReason& why = reason ? *reason : ignored;
    why = FailReason::None;
    auto fail = [&](FailReason r) {
        why = r;
        return ENCRYPT_FAILED;
    };

    // Non-blocking open so that a FIFO cannot hang the worker; only regular files are read.
    const bool expected = options.expectedInput.has_value();
    platform::File input;
    const int openError = platform::OpenForReading(inputPath, input, !expected);
    if (openError != 0 && NoDescriptorLeft(openError)) return fail(FailReason::TooManyOpenFiles);
    // A file expected at the name that is gone, or a link now, is no longer the file expected.
    if (openError != 0 && expected && (openError == ELOOP || openError == ENOENT)) return fail(FailReason::InputChanged);
    platform::FileInfo inputInfo;
    if (openError != 0 || input.Info(inputInfo) != 0 || !inputInfo.IsRegular()) {
        return fail(FailReason::InputUnreadable);
    }
    if (expected && !(InputVersion::Of(inputInfo) == *options.expectedInput)) return fail(FailReason::InputChanged);
    if (inputInfo.size > static_cast<int64_t>(kChunkBytes)) input.AdviseSequential();
    const InputVersion versionRead = InputVersion::Of(inputInfo);

    // Windows would refuse such a name with a system error that tells nothing, or, for a trailing
    // dot or space, quietly write another name.
    if (OutputNameRefusal(outputPath, kWindowsNames) != NameRefusal::None) return fail(FailReason::NameNotAllowed);

    platform::FileInfo outputInfo;
    if (const int outputError = platform::InfoOf(outputPath, outputInfo); outputError == 0) {
        if (outputInfo.SameFileAs(inputInfo)) return fail(FailReason::InputIsOutput);
        // The rename at the end could not replace a folder: fail before any work.
        if (outputInfo.IsFolder()) return fail(FailReason::OutputNotWritable);
        if (options.existing == ExistingOutput::Keep) return fail(FailReason::OutputExists);
    } else if (outputError == ENAMETOOLONG) {
        // The file system measures its own names; the rename at the end would fail.
        return fail(FailReason::NameTooLong);
    }

    // With coarse times a write in the slot of the input's last change would not show: wait the
    // slot out, so that such a write is read, while the version taken above is still the one
    // compared and recorded.
    if (const int64_t wait = WaitBeforeReadNs(inputInfo); wait > 0 && !SleepUnlessStopped(wait)) {
        why = FailReason::Stopped;
        return ENCRYPT_STOPPED;
    }

    auto output = std::make_unique<PartialFile>(outputPath);
    if (const int error = output->Create(); error != 0) return fail(ReasonForCreate(error));
    if (options.mayReplace) {
        output->SetReplaceCheck([check = options.mayReplace, versionRead](const std::string& displaced) {
            return check(displaced, versionRead);
        });
    }

    // Whether the file at inputPath is still the one opened, unwritten since: what was read is
    // then one version of it. A file removed meanwhile keeps its content in the open handle.
    auto inputUnchanged = [&] {
        platform::FileInfo now, named;
        if (input.Info(now) != 0) return false;
        InputVersion current = InputVersion::Of(now);
        if (const int error = platform::InfoOf(inputPath, named); error != 0) {
            if (error != ENOENT || now.links != 0) return false;
            current.changedNs = versionRead.changedNs;  // the removal itself
        } else if (!named.SameFileAs(inputInfo)) {
            return false;  // replaced by another file
        }
        return current == versionRead;
    };
    // A failed or short read of a file that changed is told as the change.
    auto readFailed = [&] { return fail(inputUnchanged() ? FailReason::ReadError : FailReason::InputChanged); };

    const int64_t total = inputInfo.size;
    int64_t processed = 0;
    int lastPercent = 0;
    // Set when the input was found unchanged after its last read: the check at the end is then
    // already made (a small file reads to its end before its only 100 %).
    bool unchangedAfterLastRead = false;
    bool readToEnd = false;
    auto reportProgress = [&] {
        const int percent = PercentOf(processed, total);
        // 100 % is shown only for content read from one version; a change fails the job below.
        if (percent == 100 && percent != lastPercent) {
            if (!inputUnchanged()) return;
            unchangedAfterLastRead = readToEnd;
        }
        if (percent != lastPercent) {
            if (window) window->SendJobNotify(JN_PROGRESS, &percent);
            lastPercent = percent;
        }
    };

    // Encrypts the `fullBlocks` blocks at `chunk` in place, in runs cut at each change of the
    // percentage, honouring a stop between runs. False when stopped.
    auto encryptBlocks = [&](uint8_t* chunk, size_t fullBlocks) {
        for (size_t done = 0; done < fullBlocks;) {
            if (g_stopRequested.load(std::memory_order_relaxed)) return false;
            const size_t run = BlocksUntilPercentChange(
                processed, total, lastPercent, std::min(fullBlocks - done, kMaxRunBlocks));
            uint8_t* blocks = chunk + 32 * done;
            (cipher ? *cipher : ContentCipher).EncryptMaskedBlocks(blocks, blocks, run, maskSource);
            done += run;
            processed += static_cast<int64_t>(32 * run);
            reportProgress();
        }
        return true;
    };
    auto stopped = [&] {
        why = FailReason::Stopped;
        return ENCRYPT_STOPPED;
    };

    // Chunks are read into a buffer that stays in the processor's cache, encrypted there and
    // written; for a large input by a thread of their own (see chunk_writer.h), so that reading,
    // the cipher and writing overlap while each read waits for one chunk only (a stop waits no
    // longer on slow storage).
    std::optional<ChunkWriter> writer;
    // One chunk per worker thread for the files read and written in turn, kept from file to file:
    // a fresh one would be mapped and its pages faulted in again for every small file.
    // Room for the trailer after it, so that a short last chunk and the trailer take one write.
    thread_local const PageBuffer threadChunk(kChunkBytes + kTrailerSize);
    uint8_t* const ownChunk = total >= kPipelineFromBytes && WritingThreadPays() ? nullptr : threadChunk.get();
    if (!ownChunk) writer.emplace(output->Handle(), kChunkBytes, kWriterDepth);
    size_t heldBytes = 0;  // of a short last chunk in ownChunk, written with the trailer
    for (;;) {
        uint8_t* chunk = writer ? writer->NextBuffer() : ownChunk;
        if (!chunk) return fail(ReasonForWrite(writer->Finish()));
        const int64_t read = ReadFully(input, chunk, kChunkBytes, total - processed);
        if (read < 0) return readFailed();
        unchangedAfterLastRead = false;
        if (read == 0) break;
        const size_t bytes = static_cast<size_t>(read);
        readToEnd = bytes < kChunkBytes;  // ReadFully stops short only at the end
        if (!encryptBlocks(chunk, bytes / 32)) return stopped();
        if (const size_t tail = bytes % 32; tail > 0) {
            // The last, shorter chunk stays in clear.
            if (g_stopRequested.load(std::memory_order_relaxed)) return stopped();
            processed += static_cast<int64_t>(tail);
            reportProgress();
        }
        if (writer) {
            writer->Submit(bytes);
        } else if (bytes < kChunkBytes) {
            heldBytes = bytes;
        } else if (const int error = output->Handle().Write(chunk, bytes); error != 0) {
            return fail(ReasonForWrite(error));
        }
        if (bytes < kChunkBytes) break;
    }
    if (writer) {
        if (const int error = writer->Finish(); error != 0) return fail(ReasonForWrite(error));
        writer.reset();
    }
    // Written, cut, grown or replaced meanwhile: the content read may mix two versions, or miss
    // a part. (A file that only shrank without a change of time is caught by the size.)
    if (!unchangedAfterLastRead && !inputUnchanged()) return fail(FailReason::InputChanged);
    if (processed != total) return fail(FailReason::ReadError);

    const auto trailerBytes = trailer.Serialize();
    const uint8_t* tail = trailerBytes.data();
    if (ownChunk) {
        std::memcpy(ownChunk + heldBytes, trailerBytes.data(), kTrailerSize);
        tail = ownChunk;
    }
    if (const int error = output->Handle().Write(tail, heldBytes + kTrailerSize); error != 0) {
        return fail(ReasonForWrite(error));
    }
    if (options.recorder) {
        if (const int error = options.recorder(output->Handle(), versionRead); error != 0) {
            return fail(ReasonForWrite(error));
        }
    }
    output->SetSize(total + static_cast<int64_t>(kTrailerSize));
    written = std::move(output);
    return ENCRYPT_OK;
}

std::vector<FailReason> CommitOutputs(std::vector<std::unique_ptr<PartialFile>>& written,
                                      const WriteOptions& options) {
    std::vector<FailReason> reasons(written.size(), FailReason::None);
    // Every file's data reaches the disk before any rename. A flush per file costs a flush of
    // the disk's cache each (about 0.2 ms here, more than writing a small file); several files
    // share one flush of their file system instead, which reports any write-back that failed
    // on it since the group's first file was created, where the system has such a flush.
    if (options.durable && (written.size() == 1 || !platform::File::FlushFileSystemCoversEveryFile())) {
        for (size_t i = 0; i < written.size(); ++i) {
            if (const int error = written[i]->FlushData(); error != 0) reasons[i] = ReasonForWrite(error);
        }
    } else if (options.durable) {
        std::map<uint64_t, int> flushed;  // file system -> errno of its flush
        for (size_t i = 0; i < written.size(); ++i) {
            const auto [it, first] = flushed.try_emplace(written[i]->Device(), 0);
            if (first) it->second = written[i]->FlushFileSystem();
            if (it->second != 0) reasons[i] = ReasonForWrite(it->second);
        }
    }
    if (options.stopBeforeRename && g_stopRequested.load()) {
        for (FailReason& reason : reasons) {
            if (reason == FailReason::None) reason = FailReason::Stopped;
        }
    }
    std::set<std::string> folders;
    for (size_t i = 0; i < written.size(); ++i) {
        if (reasons[i] != FailReason::None) continue;
        if (const int error = written[i]->Commit(options.existing == ExistingOutput::Replace, options.durable);
            error != 0) {
            reasons[i] = platform::IsDiskFull(error)        ? FailReason::DiskFull
                       : error == ENAMETOOLONG              ? FailReason::NameTooLong
                       : error == EEXIST                    ? FailReason::OutputExists
                       : NoDescriptorLeft(error)            ? FailReason::TooManyOpenFiles  // Commit dup()s the file
                                                            : FailReason::OutputNotWritable;
        } else {
            folders.insert(PartialFolderOf(written[i]->FinalPath()));
        }
    }
    if (options.durable) {
        for (const auto& folder : folders) {
            if (const int error = SyncFolder(folder); error != 0) {
                for (size_t i = 0; i < written.size(); ++i) {
                    if (reasons[i] == FailReason::None && PartialFolderOf(written[i]->FinalPath()) == folder) {
                        // The folder is opened to be flushed.
                        reasons[i] = NoDescriptorLeft(error) ? FailReason::TooManyOpenFiles : ReasonForWrite(error);
                    }
                }
            }
        }
    }
    written.clear();  // the temporary files of failed commits go
    return reasons;
}

int EncryptFile(const std::string& inputPath, const std::string& outputPath,
                const ProtectionTrailer& trailer, std::span<const uint8_t, 32> maskSource,
                JobNotifyTarget* window, FailReason* reason, const WriteOptions& options) {
    std::vector<std::unique_ptr<PartialFile>> written(1);
    const int result =
        WriteProtectedFile(inputPath, outputPath, trailer, maskSource, window, reason, options, written[0]);
    if (result != ENCRYPT_OK) return result;
    if (const FailReason why = CommitOutputs(written, options).front(); why != FailReason::None) {
        if (reason) *reason = why;
        return ENCRYPT_FAILED;
    }
    const int complete = 100;
    if (window) window->SendJobNotify(JN_PROGRESS, &complete);
    return ENCRYPT_OK;
}

}  // namespace vorn
