#include "engine/regular_file.h"

#include <algorithm>
#include <cstring>

#include "engine/cipher/block_cipher.h"
#include "platform/error.h"

namespace vorn {

namespace {

bool OpenRegular(const std::string& path, platform::File& file, std::string& problem, platform::FileInfo* infoOut,
                 int& systemError) {
    if (const int error = platform::OpenForReading(path, file); error != 0) {
        problem = platform::ErrorText(error);
        systemError = error;
        return false;
    }
    platform::FileInfo info;
    if (file.Info(info) != 0 || !info.IsRegular()) {
        problem = info.IsFolder() ? "a folder, not a file" : "not a regular file";
        file.Close();
        return false;
    }
    if (infoOut) *infoOut = info;
    return true;
}

}  // namespace

bool OpenRegularFile(const std::string& path, platform::File& file, std::string& problem, platform::FileInfo* info) {
    int ignored = 0;
    return OpenRegular(path, file, problem, info, ignored);
}

bool ReadRegularFile(const std::string& path, size_t maxBytes, std::string& text, std::string& problem,
                     int* systemError) {
    int ignored = 0;
    int& error = systemError ? *systemError : ignored;
    error = 0;
    platform::File file;
    platform::FileInfo info;
    if (!OpenRegular(path, file, problem, &info, error)) return false;
    // One byte over the bound tells a file that is too large, also one that grows meanwhile. The
    // buffer starts at the file's size rather than the bound: filling the bound's worth of memory
    // took longer than the rest of a run's start.
    const size_t limit = maxBytes + 1;
    const size_t expected = static_cast<size_t>(info.size) + 1;
    text.assign(std::min(expected, limit), '\0');
    size_t filled = 0;
    bool ok = true;
    while (filled < limit) {
        if (filled == text.size()) {
            // Grown meanwhile: a larger buffer, and no copy of the content left in the old one.
            std::string larger(std::min(text.size() * 2, limit), '\0');
            std::memcpy(larger.data(), text.data(), filled);
            SecureWipe(text.data(), text.size());
            text.swap(larger);
        }
        const int64_t n = file.Read(text.data() + filled, text.size() - filled);
        if (n == 0) break;
        if (n < 0) {
            error = static_cast<int>(-n);
            problem = platform::ErrorText(error);
            ok = false;
            break;
        }
        filled += static_cast<size_t>(n);
    }
    if (ok && filled > maxBytes) {
        problem = "larger than " + std::to_string(maxBytes >> 20) + " MiB";
        ok = false;
    }
    text.resize(filled);
    return ok;
}

}  // namespace vorn
