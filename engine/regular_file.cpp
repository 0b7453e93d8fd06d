#include "engine/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

#include "engine/cipher/block_cipher.h"

namespace vorn {

int OpenRegularFile(const std::string& path, std::string& problem, struct stat* infoOut) {
    // Non-blocking, so that opening a FIFO returns at once.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        problem = std::strerror(errno);
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        problem = S_ISDIR(info.st_mode) ? "a folder, not a file" : "not a regular file";
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, O_RDONLY);
    if (infoOut) *infoOut = info;
    return fd;
}

bool ReadRegularFile(const std::string& path, size_t maxBytes, std::string& text, std::string& problem) {
    const int fd = OpenRegularFile(path, problem);
    if (fd < 0) return false;
    // One byte over the bound tells a file that is too large, also one that grows meanwhile. The
    // buffer starts at the file's size rather than the bound: filling the bound's worth of memory
    // took longer than the rest of a run's start.
    const size_t limit = maxBytes + 1;
    struct stat info {};
    const size_t expected = ::fstat(fd, &info) == 0 ? static_cast<size_t>(info.st_size) + 1 : 4096;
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
        const ssize_t n = ::read(fd, text.data() + filled, text.size() - filled);
        if (n == 0) break;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            problem = std::strerror(errno);
            ok = false;
            break;
        }
        filled += static_cast<size_t>(n);
    }
    ::close(fd);
    if (ok && filled > maxBytes) {
        problem = "larger than " + std::to_string(maxBytes >> 20) + " MiB";
        ok = false;
    }
    text.resize(filled);
    return ok;
}

}  // namespace vorn
