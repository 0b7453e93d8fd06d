#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <utility>

#include "platform/posix/stat_info.h"

namespace vorn::platform {

namespace {

int Descriptor(intptr_t handle) { return static_cast<int>(handle); }

}  // namespace

struct FileAccess {
    static File Wrap(int fd) { return File(fd); }
    static int Fd(const File& file) { return Descriptor(file.m_handle); }
};

File::~File() { Close(); }

File::File(File&& other) noexcept : m_handle(std::exchange(other.m_handle, kNone)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        Close();
        m_handle = std::exchange(other.m_handle, kNone);
    }
    return *this;
}

int File::Close() {
    if (m_handle == kNone) return 0;
    return ::close(Descriptor(std::exchange(m_handle, kNone))) == 0 ? 0 : errno;
}

int File::Info(FileInfo& info) const {
    struct stat status {};
    if (::fstat(Descriptor(m_handle), &status) != 0) return errno;
    info = ToFileInfo(status);
    return 0;
}

int64_t File::Read(void* buffer, size_t size) {
    for (;;) {
        const ssize_t n = ::read(Descriptor(m_handle), buffer, size);
        if (n >= 0) return n;
        if (errno != EINTR) return -errno;
    }
}

int64_t File::ReadAt(void* buffer, size_t size, int64_t offset) {
    for (;;) {
        const ssize_t n = ::pread(Descriptor(m_handle), buffer, size, static_cast<off_t>(offset));
        if (n >= 0) return n;
        if (errno != EINTR) return -errno;
    }
}

int File::Write(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::write(Descriptor(m_handle), bytes, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return ENOSPC;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

void File::AdviseSequential() { ::posix_fadvise(Descriptor(m_handle), 0, 0, POSIX_FADV_SEQUENTIAL); }

void File::StartWriteBack() { ::sync_file_range(Descriptor(m_handle), 0, 0, SYNC_FILE_RANGE_WRITE); }

int File::FlushData() {
    while (::fdatasync(Descriptor(m_handle)) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

int File::FlushFileSystem() { return ::syncfs(Descriptor(m_handle)) == 0 ? 0 : errno; }

bool File::FlushFileSystemCoversEveryFile() { return true; }

int File::CheckWriteBack() {
    const int copy = ::dup(Descriptor(m_handle));
    if (copy < 0 || ::close(copy) != 0) return errno;
    return 0;
}

bool File::TryLock(bool exclusive, int& error) {
    // An open-file-description lock: it goes with the open file, not the process, so it ends
    // with the writer however the writer ends and is seen across pid namespaces and over NFS.
    struct flock lock {};
    lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(Descriptor(m_handle), F_OFD_SETLK, &lock) == 0) return true;
    error = errno;
    return false;
}

int File::SetAttribute(const char* name, std::string_view value) {
    return ::fsetxattr(Descriptor(m_handle), name, value.data(), value.size(), 0) == 0 ? 0 : errno;
}

int File::GetAttribute(const char* name, std::string& value, size_t maxBytes) const {
    value.assign(maxBytes, '\0');
    const ssize_t length = ::fgetxattr(Descriptor(m_handle), name, value.data(), value.size());
    if (length < 0) {
        value.clear();
        return errno;
    }
    value.resize(static_cast<size_t>(length));
    return 0;
}

int File::RemoveAttribute(const char* name) {
    return ::fremovexattr(Descriptor(m_handle), name) == 0 ? 0 : errno;
}

int OpenForReading(const std::string& path, File& file, bool followLinks) {
    // Non-blocking, so that opening a FIFO returns at once. The flag stays: it changes nothing for
    // a regular file (open(2)), the only kind the callers read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (followLinks ? 0 : O_NOFOLLOW));
    if (fd < 0) return errno;
    file = FileAccess::Wrap(fd);
    return 0;
}

int OpenStreamForReading(const std::string& path, File& file) {
    int fd;
    while ((fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC)) < 0 && errno == EINTR) {}
    if (fd < 0) return errno;
    file = FileAccess::Wrap(fd);
    return 0;
}

int CreateNewFile(const std::string& path, File& file) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    file = FileAccess::Wrap(fd);
    return 0;
}

int CreateUnnamedFile(const std::string& folder, File& file) {
    // Naming the file later goes through /proc (linkat with AT_EMPTY_PATH needs a privilege).
    static const bool canName = ::access("/proc/self/fd", X_OK) == 0;
    if (!canName) return ENOTSUP;
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) {
        file = FileAccess::Wrap(fd);
        return 0;
    }
    // Kernels before 3.11 take O_TMPFILE for O_DIRECTORY (EISDIR); file systems without such
    // files say EOPNOTSUPP, some EINVAL.
    return errno == EISDIR || errno == EOPNOTSUPP || errno == EINVAL ? ENOTSUP : errno;
}

int LinkUnnamedFile(File& file, const std::string& path) {
    const std::string self = "/proc/self/fd/" + std::to_string(FileAccess::Fd(file));
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

int OpenForRewriting(const std::string& path, File& file) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    file = FileAccess::Wrap(fd);
    return 0;
}

// A copy, so that closing it leaves the process's own standard input open.
File StandardInput() { return FileAccess::Wrap(::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)); }

OpenForWriting IsOpenForWriting(const std::string& path) {
    // A writer that opens the file while the lease is held sends SIGIO, which ends a process by
    // default; the lease is let go at once anyway.
    static const bool ignoringSigio = std::signal(SIGIO, SIG_IGN) != SIG_ERR;
    (void)ignoringSigio;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return errno == EWOULDBLOCK ? OpenForWriting::Yes : OpenForWriting::Unknown;
    OpenForWriting answer = OpenForWriting::No;
    // The kernel refuses a read lease while any descriptor has the file open for writing.
    if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
    } else {
        answer = errno == EAGAIN ? OpenForWriting::Yes : OpenForWriting::Unknown;
    }
    ::close(fd);
    return answer;
}

}  // namespace vorn::platform
