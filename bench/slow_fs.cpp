// A read-only file system that serves the files of one folder at a limited read speed, as a slow
// network share or USB disk would: every read waits until the bytes served so far fit the rate.
// Pages are not kept in the cache between opens, so every run reads through the limit.
//   vorn-slow-fs BACKING_FOLDER MOUNT_POINT MB_PER_S [-f]
// Unmount with fusermount3 -u MOUNT_POINT.
#define FUSE_USE_VERSION 35
#include <fuse3/fuse.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string g_backing;
double g_bytesPerSecond = 20e6;
std::mutex g_lock;
std::chrono::steady_clock::time_point g_nextFree = std::chrono::steady_clock::now();

std::string Backing(const char* path) { return g_backing + path; }

// Reserves `bytes` of the link and waits until they have passed it.
void Throttle(size_t bytes) {
    std::chrono::steady_clock::time_point done;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        const auto now = std::chrono::steady_clock::now();
        if (g_nextFree < now) g_nextFree = now;
        g_nextFree += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(static_cast<double>(bytes) / g_bytesPerSecond));
        done = g_nextFree;
    }
    std::this_thread::sleep_until(done);
}

int GetAttr(const char* path, struct stat* info, fuse_file_info*) {
    return ::lstat(Backing(path).c_str(), info) == 0 ? 0 : -errno;
}

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
    DIR* dir = ::opendir(Backing(path).c_str());
    if (!dir) return -errno;
    while (const dirent* entry = ::readdir(dir)) fill(buffer, entry->d_name, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    ::closedir(dir);
    return 0;
}

int Open(const char* path, fuse_file_info* info) {
    if ((info->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
    const int fd = ::open(Backing(path).c_str(), O_RDONLY);
    if (fd < 0) return -errno;
    info->fh = static_cast<uint64_t>(fd);
    info->keep_cache = 0;
    return 0;
}

int Read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* info) {
    Throttle(size);
    const ssize_t n = ::pread(static_cast<int>(info->fh), buffer, size, offset);
    return n < 0 ? -errno : static_cast<int>(n);
}

int Release(const char*, fuse_file_info* info) {
    ::close(static_cast<int>(info->fh));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fputs("usage: vorn-slow-fs BACKING_FOLDER MOUNT_POINT MB_PER_S [fuse options]\n", stderr);
        return 2;
    }
    g_backing = argv[1];
    g_bytesPerSecond = std::atof(argv[3]) * 1e6;
    fuse_operations operations{};
    operations.getattr = GetAttr;
    operations.readdir = ReadDir;
    operations.open = Open;
    operations.read = Read;
    operations.release = Release;
    std::vector<char*> args = {argv[0], argv[2], const_cast<char*>("-o"), const_cast<char*>("ro")};
    for (int i = 4; i < argc; ++i) args.push_back(argv[i]);
    return fuse_main(static_cast<int>(args.size()), args.data(), &operations, nullptr);
}
