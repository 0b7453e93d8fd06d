// A writer takes an open-file-description lock (F_OFD_SETLK) on its temporary file right after
// creating it and keeps it until the file is renamed or removed. The lock goes with the open
// file, so it ends when the writer's process ends, however it ends, and it is seen by every
// process that opens the file, whatever its pid namespace, and through the lock service of a
// shared folder (NFS) from other machines. A pid in the file name could tell none of that.
//
// The sweep removes a file only while it holds a lock on it itself, and only after checking that
// the name still refers to the file it locked. The name alone cannot tell our file from someone
// else's of the same form, so a writer marks its file with an extended attribute once it holds
// the lock, and takes the mark off just before the rename: an output never carries it. The
// sweep reads the mark before it takes its lock and passes over a file without it, so it locks
// only a file whose writer held its lock already. A writer that still finds its new file locked,
// or no longer under its name, after taking the lock (a sweep of an earlier build, which looked
// for no mark) lost it and draws another name; so a file between its creation and its lock is
// never written to after a sweep removed it. Where the file system offers no locks or keeps no
// extended attributes, nothing is swept; nor is the file of a writer killed in the two system
// calls between creating and marking it.
#include "engine/partial_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "engine/output_naming.h"

namespace vorn {

namespace {

constexpr std::string_view kNameLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t kRandomLength = 8;
constexpr int kCreateAttempts = 32;

bool LockWholeFile(int fd, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Gives `from` the name `to` only while no file holds that name, in one step, so that of two
// writers racing for one name the second learns it (EEXIST). File systems without an exchange-free
// rename (NFS) get a hard link, which fails the same way, and the old name's removal.
int RenameWithoutReplacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
}

}  // namespace

std::string RandomPartialName() {
    thread_local std::mt19937_64 generator{(uint64_t{std::random_device{}()} << 32) ^ std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, kNameLetters.size() - 1);
    std::string name = ".";
    for (size_t i = 0; i < kRandomLength; ++i) name += kNameLetters[pick(generator)];
    return name + std::string(kPartialSuffix);
}

bool IsPartialName(std::string_view name) {
    if (name.size() != 1 + kRandomLength + kPartialSuffix.size() || name.front() != '.' ||
        !name.ends_with(kPartialSuffix)) {
        return false;
    }
    return name.substr(1, kRandomLength).find_first_not_of(kNameLetters) == std::string_view::npos;
}

PartialFile::PartialFile(std::string finalPath, NameSource names)
    : m_finalPath(std::move(finalPath)), m_names(std::move(names)) {
    const size_t slash = m_finalPath.rfind('/');
    if (slash != std::string::npos) m_folder = m_finalPath.substr(0, slash + 1);
}

PartialFile::~PartialFile() {
    if (m_fd < 0) return;
    // Unlinked while still locked, so no sweep can have replaced the name in between.
    if (!m_committed && StillNamesOurFile()) ::unlink(m_path.c_str());
    ::close(m_fd);
}

bool PartialFile::StillNamesOurFile(struct stat* oursOut) const {
    struct stat ours {}, named {};
    if (::fstat(m_fd, &ours) != 0 || ::lstat(m_path.c_str(), &named) != 0 || !SameFile(ours, named)) return false;
    if (oursOut) *oursOut = ours;
    return true;
}

int PartialFile::Create() {
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        m_path = m_folder + m_names();
        m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd < 0) {
            if (errno == EEXIST) continue;  // someone else's file: never ours to touch
            return errno;
        }
        const bool locked = LockWholeFile(m_fd, F_WRLCK);
        const bool noLocksHere = !locked && errno != EAGAIN && errno != EACCES;
        // Without a mark (a file system without extended attributes, or no room for one) the
        // file is never swept; it is written all the same.
        m_marked = locked && ::fsetxattr(m_fd, kPartialMarkAttribute, "", 0, 0) == 0;
        struct stat ours {};
        if ((locked || noLocksHere) && StillNamesOurFile(&ours)) {
            m_device = ours.st_dev;
            return 0;
        }
        // A sweep got the file before the lock; it removes it, and this writer starts afresh.
        ::close(m_fd);
        m_fd = -1;
    }
    return EEXIST;
}

void PartialFile::StartWriteBack() {
    ::sync_file_range(m_fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

int PartialFile::FlushData() {
    while (::fdatasync(m_fd) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

int PartialFile::FlushFileSystem() {
    return ::syncfs(m_fd) == 0 ? 0 : errno;
}

int PartialFile::Commit(bool replace) {
    // Closing a duplicate reports a failed write-back (as close does on NFS) while the
    // original descriptor keeps the lock until the rename is done.
    const int flushed = ::dup(m_fd);
    if (flushed < 0 || ::close(flushed) != 0) return errno;
    if (m_marked) {
        if (::fremovexattr(m_fd, kPartialMarkAttribute) != 0) return errno;
        m_marked = false;
    }
    if (replace) {
        if (::rename(m_path.c_str(), m_finalPath.c_str()) != 0) return errno;
    } else if (const int error = RenameWithoutReplacing(m_path, m_finalPath); error != 0) {
        return error;
    }
    m_committed = true;
    ::close(m_fd);
    m_fd = -1;
    return 0;
}

int SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int error = 0;
    while (::fsync(fd) != 0) {
        if (errno == EINTR) continue;
        if (errno != EINVAL && errno != ENOTSUP) error = errno;
        break;
    }
    ::close(fd);
    return error;
}

std::string PartialFolderOf(const std::string& outputPath) { return FolderOf(outputPath); }

int RemoveStalePartials(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (!IsPartialName(entry->d_name)) continue;
        const int fd = ::openat(::dirfd(dir), entry->d_name,
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened {}, named {};
        // Only a marked file is ours, or an empty one: what a writer killed between creating its
        // file and marking it leaves, which holds nothing of anyone's. A read lock is refused
        // while a writer holds its write lock, and needs only read access; a writer that finds
        // its new file locked by a sweep lets it go and takes another name.
        if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
            (opened.st_size == 0 || ::fgetxattr(fd, kPartialMarkAttribute, nullptr, 0) >= 0) &&
            LockWholeFile(fd, F_RDLCK) &&
            ::fstatat(::dirfd(dir), entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            SameFile(opened, named) && ::unlinkat(::dirfd(dir), entry->d_name, 0) == 0) {
            ++removed;
        }
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

}  // namespace vorn
