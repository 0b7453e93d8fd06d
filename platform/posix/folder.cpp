/*
 * Lists, renames, removes and syncs by path through direct system calls, and reads attributes by
 * name. The functions share no state and return 0 or an errno value. Where a file system or kernel
 * lacks a feature, the code either falls back to another call, reports ENOTSUP or lets it pass, as
 * each function decides.
 */
#include "platform/folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

namespace vorn::platform {

int ListFolder(const std::string& folder, const std::function<bool(const FolderEntry&)>& visit) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return errno;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        // Some file systems don't give the type in the listing. kindKnown is then false, and the
        // kind Other set below means nothing.
        FolderEntry item{std::string(name), FileKind::Other, entry->d_type != DT_UNKNOWN, entry->d_ino};
        item.kind = entry->d_type == DT_REG   ? FileKind::Regular
                    : entry->d_type == DT_DIR ? FileKind::Folder
                    : entry->d_type == DT_LNK ? FileKind::Link
                                              : FileKind::Other;
        if (!visit(item)) break;
    }
    ::closedir(dir);
    return 0;
}

int CheckFolderReadable(const std::string& folder) {
    // Listing needs the read right, and reaching the entries needs the search right, which X_OK
    // stands for on a folder.
    return ::access(folder.c_str(), R_OK | X_OK) == 0 ? 0 : errno;
}

int RenameReplacing(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int RenameWithoutReplacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // Only these two codes mean that the flag isn't supported. Anything else, such as EEXIST for a
    // taken name, is the final answer.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // File systems without an exchange-free rename (NFS): a hard link fails the same way.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
}

int ExchangeNames(const std::string& a, const std::string& b) {
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return 0;
    // Gives callers the single code ENOTSUP for "can't be done here", apart from real failures
    // such as ENOENT.
    return errno == EINVAL || errno == ENOSYS ? ENOTSUP : errno;
}

int RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

int SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int error = 0;
    while (::fsync(fd) != 0) {
        if (errno == EINTR) continue;
        // Some file systems can't sync a folder and answer with these codes; that counts as
        // success.
        if (errno != EINVAL && errno != ENOTSUP) error = errno;
        break;
    }
    ::close(fd);
    return error;
}

int GetAttributeOf(const std::string& path, const char* name, std::string& value, size_t maxBytes) {
    // The call writes into the string's own buffer, so it is first grown to maxBytes and later cut
    // to the real length. A longer value fails with ERANGE: 7 bytes don't fit in 3.
    value.assign(maxBytes, '\0');
    // Reads from a symbolic link itself, not from its target.
    const ssize_t length = ::lgetxattr(path.c_str(), name, value.data(), value.size());
    if (length < 0) {
        value.clear();
        return errno;
    }
    value.resize(static_cast<size_t>(length));
    return 0;
}

}  // namespace vorn::platform
