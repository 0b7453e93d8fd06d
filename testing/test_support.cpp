/*
 * Gives the tests repeatable bytes and keys, whole-file access, child processes, scratch folders,
 * and expected results to hold against the engine's. Keys from hex text or a seed both pass
 * through KeyOf, and seeded data depends on nothing but the seed, so a failing case can be
 * repeated. To catch a job in the middle of its output, WaitForFilesBeingWritten polls the
 * snapshots that FilesBeingWritten takes of a folder and of the descriptors listed in /proc.
 */
#include "testing/test_support.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <chrono>
#include <cctype>
#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>

#include "engine/hex_text.h"
#include "engine/partial_file.h"
#include "engine/protected_file.h"
#include "settings/provisioning.h"

namespace vorn::test {

std::string TestNameOf(const char* label) {
    std::string name;
    // The cast matters because isalnum is undefined for negative char values. "a-b" and "a b" both
    // become "a_b", so labels must differ in more than punctuation.
    for (const char* p = label; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

std::vector<uint8_t> FromHex(const std::string& hex) { return ParseHexText(hex).value(); }

std::string ToHex(const uint8_t* data, size_t size) { return ToHexText({data, size}); }

// The standard fixes mt19937's sequence, so a seed gives the same bytes on every platform, and a
// shorter result is a prefix of a longer one.
std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed) {
    std::mt19937 generator(seed);
    std::vector<uint8_t> bytes(size);
    for (auto& b : bytes) b = static_cast<uint8_t>(generator());
    return bytes;
}

// `bytes` must hold at least key.size() bytes, since copy_n checks no bounds.
Key256 KeyOf(const std::vector<uint8_t>& bytes) {
    Key256 key{};
    std::copy_n(bytes.begin(), key.size(), key.begin());
    return key;
}

Key256 KeyFromHex(const std::string& hex) { return KeyOf(FromHex(hex)); }

Key256 RandomKey(uint32_t seed) { return KeyOf(RandomBytes(32, seed)); }

// A file that can't be opened reads as empty, just like an empty one.
std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string DevelopmentProvisioningPath() { return VORN_SOURCE_DIR "/provisioning/dev.ini"; }
std::string SamplePlatesPath() { return VORN_SOURCE_DIR "/provisioning/sample-plates.html"; }

void InstallDevelopmentKeys() {
    const auto load = LoadProvisioning(DevelopmentProvisioningPath());
    if (!load.provisioning) throw std::runtime_error(load.error);
    InstallBuiltinKeys(load.provisioning->keys);
}

#ifndef _WIN32
namespace {

// Inside single quotes the shell takes everything literally except the quote itself, which has to
// close the string, add an escaped quote and reopen it: it's becomes 'it'\''s'.
std::string Quote(const std::string& arg) {
    std::string quoted = "'";
    for (char ch : arg) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return quoted + "'";
}

}  // namespace

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args) {
    std::string command = Quote(program);
    for (const auto& arg : args) command += " " + Quote(arg);
    command += " 2>&1";
    RunResult result{-1, {}};
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return result;
    std::array<char, 4096> buffer{};
    while (size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) result.output.append(buffer.data(), n);
    // The output is read to its end first, so the child can't block on a full pipe while pclose
    // waits for it.
    const int status = ::pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

pid_t StartProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::filesystem::path& stdoutFile, const std::vector<std::string>& environment) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    // execv needs a null-terminated array of pointers into argv's own strings, so argv must not
    // change from here on. It is built before the fork, which spares the child those allocations.
    std::vector<char*> pointers;
    for (auto& arg : argv) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    const pid_t child = ::fork();
    // The parent leaves here, also with -1 when fork failed. The child must never return into the
    // test: it ends in execv, or in _exit, which skips the parent's exit handlers and unflushed
    // buffers.
    if (child != 0) return child;
    const int out = stdoutFile.empty() ? ::open("/dev/null", O_WRONLY)
                                       : ::open(stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int devNull = ::open("/dev/null", O_WRONLY);
    ::dup2(out, 1);
    ::dup2(devNull, 2);
    for (const auto& setting : environment) ::putenv(const_cast<char*>(setting.c_str()));
    ::execv(program.c_str(), pointers.data());
    ::_exit(127);
}
#endif

std::vector<std::filesystem::path> FilesBeingWritten(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    auto holdsData = [](const fs::path& path) {
        std::error_code error;
        // On failure file_size returns the largest value, which passes the > 0 test, so the error
        // has to be checked as well.
        return fs::file_size(path, error) > 0 && !error;
    };
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (IsPartialName(entry.path().filename().string()) && holdsData(entry.path())) files.push_back(entry.path());
    }
    // A file without a name shows as "<folder>/#<inode> (deleted)" among its writer's descriptors.
    std::error_code unresolved;
    // The links in /proc show resolved paths; a folder reached through a symbolic link would
    // otherwise match none of them.
    const std::string prefix = fs::canonical(folder, unresolved).string() + "/#";
    // Processes and descriptors come and go while they are listed: every step may fail.
    auto each = [](const fs::path& path, const auto& visit) {
        std::error_code error;
        for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) visit(it->path());
    };
    // Entries that are not processes have no fd folder, and those of other users may be
    // unreadable; both simply list nothing.
    each("/proc", [&](const fs::path& process) {
        each(process / "fd", [&](const fs::path& fd) {
            std::error_code gone;
            const std::string target = fs::read_symlink(fd, gone).string();
            // The descriptor's link is kept rather than its target, whose text is no path that can
            // be opened.
            if (!gone && target.starts_with(prefix) && target.ends_with(" (deleted)") && holdsData(fd)) files.push_back(fd);
        });
    });
    return files;
}

int WaitForFilesBeingWritten(const std::filesystem::path& folder, int count) {
    int writing = 0;
    // The limit counts rounds with a 1 ms pause, so the time the scans take comes on top.
    for (int i = 0; i < 30000 && writing < count; ++i) {
        writing = static_cast<int>(FilesBeingWritten(folder).size());
        if (writing < count) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return writing;
}

ScratchFolder::ScratchFolder() {
    // A name of our own that no one else holds: create_directory reports one that exists.
    std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto path = std::filesystem::temp_directory_path() / ("vorn-test-" + std::to_string(random() % 1000000000));
        // Only a name already taken leads to another attempt; other failures throw at once.
        if (std::filesystem::create_directory(path)) {
            m_path = path;
            return;
        }
    }
    throw std::runtime_error("no fresh temporary folder");
}

ScratchFolder::~ScratchFolder() {
    // With an error code remove_all reports failure instead of throwing, which a destructor must
    // not do.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

// For 64 bytes the chunks give 50 and 100, and the closing message a second 100; for 0 bytes only
// the closing one remains. In 6400 bytes the first chunk is 0.5 %, truncated to 0, and sends
// nothing.
std::vector<Notification> BlockProcedureProgress(int64_t total) {
    std::vector<Notification> expected;
    int64_t processed = 0;
    int last = 0;
    while (processed < total) {
        processed += std::min<int64_t>(32, total - processed);
        // Dividing first in floating point is part of the expected result: 928 of 3200 bytes gives
        // just under 29 and counts as 28, where integer arithmetic would say 29.
        const int percent = static_cast<int>(static_cast<double>(processed) / static_cast<double>(total) * 100.0);
        if (percent != last) {
            expected.push_back({JN_PROGRESS, percent});
            last = percent;
        }
    }
    expected.push_back({JN_PROGRESS, 100});
    return expected;
}

std::vector<uint8_t> DecryptProtectedContent(const std::vector<uint8_t>& file,
                                             const Key256& contentKey, const Key256& maskSource) {
    // `file` must be at least kTrailerSize bytes long, or the end of this range lies before its
    // beginning.
    std::vector<uint8_t> content(file.begin(), file.end() - static_cast<long>(kTrailerSize));
    BlockCipher cipher;
    cipher.SetKey(contentKey, true);
    // Works in place. The division drops a partial block: of 70 content bytes two blocks are
    // decrypted and the last 6 are returned as they stood in the file.
    cipher.DecryptMaskedBlocks(content.data(), content.data(), content.size() / 32, maskSource);
    return content;
}

}  // namespace vorn::test
