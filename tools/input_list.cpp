/*
 * Reads a whole list into memory, then cuts it at the separator, so a read error is known before
 * the first path is appended.
 */
#include "input_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace vorn::cli {

namespace {

bool ReadAll(int fd, std::string& text, std::string& problem) {
    std::array<char, 65536> buffer{};
    while (true) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n == 0) return true;
        if (n < 0) {
            // A signal that interrupts the read is no error; the same read is tried again.
            if (errno == EINTR) continue;
            problem = std::strerror(errno);
            return false;
        }
        text.append(buffer.data(), static_cast<size_t>(n));
    }
}

}  // namespace

bool ReadInputList(const std::string& path, bool nulSeparated, std::vector<std::string>& inputs,
                   std::string& problem) {
    const bool standardInput = path == "-";
    const int fd = standardInput ? 0 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        problem = std::strerror(errno);
        return false;
    }
    struct stat info {};
    std::string text;
    bool read = false;
    // Only a folder is refused. If fstat fails, reading is still tried and reports its own error.
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) problem = "a folder, not a file";
    else read = ReadAll(fd, text, problem);
    if (!standardInput) ::close(fd);
    if (!read) return false;

    const char separator = nulSeparated ? '\0' : '\n';
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(separator, start);
        // The last entry needs no separator: "a", two newlines and "b" give a, an empty entry that
        // is dropped, and b, which ends at the text's size, 4.
        if (end == std::string::npos) end = text.size();
        if (end > start) inputs.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return true;
}

}  // namespace vorn::cli
