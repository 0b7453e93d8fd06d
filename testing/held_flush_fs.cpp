// A file system for tests that need a slow disk at the moment a file is flushed: it passes every
// call through to a backing folder, except that a flush to stable storage (fsync, fdatasync)
// waits for as long as a hold file exists. A test thus holds a writer inside its real flush, for
// as long as it needs to look, and lets it go by removing the file; no timing is guessed.
//   vorn-held-flush-fs BACKING_FOLDER MOUNT_POINT HOLD_FILE [fuse options]
// Needs the right to mount (root, or fuse rights); unmount with fusermount3 -u MOUNT_POINT.
#define FUSE_USE_VERSION 35
#include <fuse3/fuse.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string g_backing;
std::string g_hold;

std::string Backing(const char* path) { return g_backing + path; }
int Result(int r) { return r < 0 ? -errno : r; }
int Fd(const fuse_file_info* info) { return static_cast<int>(info->fh); }

void WaitWhileHeld() {
    struct stat info {};
    while (::stat(g_hold.c_str(), &info) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

int GetAttr(const char* path, struct stat* info, fuse_file_info* file) {
    return Result(file ? ::fstat(Fd(file), info) : ::lstat(Backing(path).c_str(), info));
}

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
    DIR* dir = ::opendir(Backing(path).c_str());
    if (!dir) return -errno;
    while (const dirent* entry = ::readdir(dir)) fill(buffer, entry->d_name, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    ::closedir(dir);
    return 0;
}

int Open(const char* path, fuse_file_info* info) {
    const int fd = ::open(Backing(path).c_str(), info->flags & ~O_NONBLOCK);
    if (fd < 0) return -errno;
    info->fh = static_cast<uint64_t>(fd);
    return 0;
}

int Create(const char* path, mode_t mode, fuse_file_info* info) {
    const int fd = ::open(Backing(path).c_str(), info->flags, mode);
    if (fd < 0) return -errno;
    info->fh = static_cast<uint64_t>(fd);
    return 0;
}

int Read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* info) {
    return Result(static_cast<int>(::pread(Fd(info), buffer, size, offset)));
}

int Write(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info* info) {
    return Result(static_cast<int>(::pwrite(Fd(info), buffer, size, offset)));
}

int Release(const char*, fuse_file_info* info) {
    ::close(Fd(info));
    return 0;
}

int Fsync(const char*, int dataOnly, fuse_file_info* info) {
    WaitWhileHeld();
    return Result(dataOnly ? ::fdatasync(Fd(info)) : ::fsync(Fd(info)));
}

int FsyncDir(const char*, int, fuse_file_info*) { return 0; }
int Rename(const char* from, const char* to, unsigned int flags) {
    return Result(::renameat2(AT_FDCWD, Backing(from).c_str(), AT_FDCWD, Backing(to).c_str(), flags));
}
int Unlink(const char* path) { return Result(::unlink(Backing(path).c_str())); }
int Mkdir(const char* path, mode_t mode) { return Result(::mkdir(Backing(path).c_str(), mode)); }
int Rmdir(const char* path) { return Result(::rmdir(Backing(path).c_str())); }
int Truncate(const char* path, off_t size, fuse_file_info* info) {
    return Result(info ? ::ftruncate(Fd(info), size) : ::truncate(Backing(path).c_str(), size));
}
int Utimens(const char* path, const timespec times[2], fuse_file_info*) {
    return Result(::utimensat(AT_FDCWD, Backing(path).c_str(), times, AT_SYMLINK_NOFOLLOW));
}
int Chmod(const char* path, mode_t mode, fuse_file_info*) { return Result(::chmod(Backing(path).c_str(), mode)); }
int StatFs(const char* path, struct statvfs* info) { return Result(::statvfs(Backing(path).c_str(), info)); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fputs("usage: vorn-held-flush-fs BACKING_FOLDER MOUNT_POINT HOLD_FILE [fuse options]\n", stderr);
        return 2;
    }
    g_backing = argv[1];
    g_hold = argv[3];
    fuse_operations operations{};
    operations.getattr = GetAttr;
    operations.readdir = ReadDir;
    operations.open = Open;
    operations.create = Create;
    operations.read = Read;
    operations.write = Write;
    operations.release = Release;
    operations.fsync = Fsync;
    operations.fsyncdir = FsyncDir;
    operations.rename = Rename;
    operations.unlink = Unlink;
    operations.mkdir = Mkdir;
    operations.rmdir = Rmdir;
    operations.truncate = Truncate;
    operations.utimens = Utimens;
    operations.chmod = Chmod;
    operations.statfs = StatFs;
    std::vector<char*> args = {argv[0], argv[2]};
    for (int i = 4; i < argc; ++i) args.push_back(argv[i]);
    return fuse_main(static_cast<int>(args.size()), args.data(), &operations, nullptr);
}
