#include "regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vorn {

int OpenRegularFile(const std::string& path, std::string& problem) {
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
    return fd;
}

bool ReadRegularFile(const std::string& path, size_t maxBytes, std::string& text, std::string& problem) {
    const int fd = OpenRegularFile(path, problem);
    if (fd < 0) return false;
    // One byte over the bound tells a file that is too large, also one that grows meanwhile.
    text.resize(maxBytes + 1);
    size_t filled = 0;
    bool ok = true;
    while (filled < text.size()) {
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
