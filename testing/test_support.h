// Shared fixtures of the engine and command tests.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/cipher/block_cipher.h"
#include "engine/job_signals.h"

namespace vorn::test {

// A test-name-safe form of a case label.
std::string TestNameOf(const char* label);

std::vector<uint8_t> FromHex(const std::string& hex);
std::string ToHex(const uint8_t* data, size_t size);
std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed);

// A key from the first 32 of `bytes`, from hex text, or from a seed.
Key256 KeyOf(const std::vector<uint8_t>& bytes);
Key256 KeyFromHex(const std::string& hex);
Key256 RandomKey(uint32_t seed);

std::vector<uint8_t> ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// Installs the development keys of provisioning/dev.ini.
void InstallDevelopmentKeys();
std::string DevelopmentProvisioningPath();
std::string SamplePlatesPath();

#ifndef _WIN32
// The tests that run programs run on POSIX systems; the Windows build runs vorn-cli.exe from
// tests/windows_e2e_test.sh.

// Runs `program` with `args` (no shell interpretation of them); stdout and stderr together.
struct RunResult {
    int exitCode;  // -1 when the program did not exit normally
    std::string output;
};
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args);

// Starts `program` with `args` in the background, its standard output into `stdoutFile` (or
// /dev/null when empty) and its standard error into /dev/null, with `environment` ("NAME=value")
// added. Its pid, or -1.
pid_t StartProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::filesystem::path& stdoutFile = {}, const std::vector<std::string>& environment = {});
#endif

// This program's files being written into `folder` that hold data, each by a path that reads it:
// a temporary file by its name, a file without a name yet by the link to its writer's descriptor
// in /proc.
std::vector<std::filesystem::path> FilesBeingWritten(const std::filesystem::path& folder);
// Waits up to 30 s until `count` of FilesBeingWritten are there. How many were found.
int WaitForFilesBeingWritten(const std::filesystem::path& folder, int count);

// A fresh folder under the system's temporary folder, removed with the fixture.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    const std::filesystem::path& Path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }
private:
    std::filesystem::path m_path;
};

// Records every notification as (code, value) in order.
struct Notification {
    int code;
    int value;
    bool operator==(const Notification&) const = default;
};

class RecordingTarget : public JobNotifyTarget {
public:
    long SendJobNotify(int code, const int* value) override {
        log.push_back({code, value ? *value : 0});
        return 1;
    }
    std::vector<Notification> log;
};

// The progress messages of the block-by-block procedure for an input of `total` bytes: one
// 32-byte chunk at a time, a message at each change of the truncated percentage, then 100.
std::vector<Notification> BlockProcedureProgress(int64_t total);

// The reverse of a protected file's content: decrypts every full block with `contentKey` and
// removes the mask of `maskSource`; the trailer is dropped.
std::vector<uint8_t> DecryptProtectedContent(const std::vector<uint8_t>& file,
                                             const Key256& contentKey, const Key256& maskSource);

}  // namespace vorn::test
