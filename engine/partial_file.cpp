// Where the output folder's file system has files without a name (O_TMPFILE), the file being
// written has none until it is complete: no other process can find it, and the system frees it
// when its writer ends, so nothing below is needed. The rest is for the other file systems.
//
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

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <random>

#include "engine/output_naming.h"
#include "platform/folder.h"
#include "platform/path_text.h"

namespace vorn {

namespace {

constexpr std::string_view kNameLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t kRandomLength = 8;
constexpr int kCreateAttempts = 32;

// VORN_NAMED_TEMPORARY_FILES=1 puts every temporary file under a name, as on file systems that
// have no unnamed files: to see the files being written.
bool NamedTemporaryFilesWanted() {
    static const bool wanted = [] {
        const char* value = std::getenv("VORN_NAMED_TEMPORARY_FILES");
        return value && std::string_view(value) == "1";
    }();
    return wanted;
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

PartialFile::PartialFile(std::string finalPath) : PartialFile(std::move(finalPath), RandomPartialName) {
    m_mayBeUnnamed = !NamedTemporaryFilesWanted();
}

PartialFile::PartialFile(std::string finalPath, NameSource names)
    : m_finalPath(std::move(finalPath)), m_names(std::move(names)), m_mayBeUnnamed(false) {
    const size_t slash = platform::LastPathSeparator(m_finalPath);
    if (slash != std::string::npos) m_folder = m_finalPath.substr(0, slash + 1);
}

PartialFile::~PartialFile() {
    if (!m_file.IsOpen()) return;
    // Removed while still locked, so no sweep can have replaced the name in between; a file
    // without a name goes when it is closed.
    if (!m_committed && !m_unnamed && StillNamesOurFile()) platform::RemoveFile(m_path);
    m_file.Close();
}

bool PartialFile::Names(const std::string& path, platform::FileInfo* oursOut) const {
    platform::FileInfo ours, named;
    if (m_file.Info(ours) != 0 || platform::LinkInfoOf(path, named) != 0 || !ours.SameFileAs(named)) return false;
    if (oursOut) *oursOut = ours;
    return true;
}

// 0 once made, ENOTSUP where the folder cannot hold such files (and the named way is taken), or
// the errno value of the failure.
int PartialFile::CreateUnnamed() {
    // The answer of a folder's file system holds for every file of a batch: asked once per thread.
    thread_local std::optional<std::string> refusingFolder;
    if (refusingFolder == m_folder) return ENOTSUP;
    const int error = platform::CreateUnnamedFile(m_folder.empty() ? "." : m_folder, m_file);
    if (error == ENOTSUP) refusingFolder = m_folder;
    if (error != 0) return error;
    platform::FileInfo ours;
    if (const int infoError = m_file.Info(ours); infoError != 0) {
        m_file.Close();
        return infoError;
    }
    m_device = ours.device;
    m_unnamed = true;
    return 0;
}

int PartialFile::Create() {
    if (m_mayBeUnnamed) {
        if (const int error = CreateUnnamed(); error != ENOTSUP) return error;
    }
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        m_path = m_folder + m_names();
        if (const int error = platform::CreateNewFile(m_path, m_file); error != 0) {
            if (error == EEXIST) continue;  // someone else's file: never ours to touch
            return error;
        }
        int lockError = 0;
        const bool locked = m_file.TryLock(true, lockError);
        const bool noLocksHere = !locked && lockError != EAGAIN && lockError != EACCES;
        // Without a mark (a file system without extended attributes, or no room for one) the
        // file is never swept; it is written all the same.
        m_marked = locked && m_file.SetAttribute(kPartialMarkAttribute, "") == 0;
        platform::FileInfo ours;
        if ((locked || noLocksHere) && StillNamesOurFile(&ours)) {
            m_device = ours.device;
            return 0;
        }
        // A sweep got the file before the lock; it removes it, and this writer starts afresh.
        m_file.Close();
    }
    return EEXIST;
}

int PartialFile::Commit(bool replace, bool flushed) {
    // A failed write-back is reported (as closing does on NFS) while the file stays open and
    // keeps the lock until the rename is done.
    if (!flushed) {
        if (const int error = m_file.CheckWriteBack(); error != 0) return error;
    }
    if (m_unnamed) return CommitUnnamed(replace);
    if (m_marked) {
        if (const int error = m_file.RemoveAttribute(kPartialMarkAttribute); error != 0) return error;
        m_marked = false;
    }
    const int renamed = replace ? PutInPlace() : platform::RenameWithoutReplacing(m_path, m_finalPath);
    if (renamed != 0) return renamed;
    m_committed = true;
    m_file.Close();
    return 0;
}

int PartialFile::CommitUnnamed(bool replace) {
    int error = platform::LinkUnnamedFile(m_file, m_finalPath);
    if (error == EEXIST && replace) error = ReplaceThroughTemporaryName();
    if (error != 0) return error;
    m_committed = true;
    m_file.Close();
    return 0;
}

// A link never replaces a name: the file is linked under a temporary name, which is renamed over
// the output. (A writer killed between the two leaves that name behind, unmarked.)
int PartialFile::ReplaceThroughTemporaryName() {
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        m_path = m_folder + m_names();
        const int linked = platform::LinkUnnamedFile(m_file, m_path);
        if (linked == EEXIST) continue;  // someone else's name
        if (linked != 0) return linked;
        const int renamed = PutInPlace();
        if (renamed != 0 && StillNamesOurFile()) platform::RemoveFile(m_path);
        return renamed;
    }
    return EEXIST;
}

int PartialFile::PutInPlace() {
    if (!m_replaceCheck) return platform::RenameReplacing(m_path, m_finalPath);
    return PutCheckedInPlace(m_path, m_finalPath, m_replaceCheck, [this] { return m_folder + m_names(); });
}

int SyncFolder(const std::string& folder) { return platform::SyncFolder(folder); }

std::string PartialFolderOf(const std::string& outputPath) { return FolderOf(outputPath); }

int RemoveStalePartials(const std::string& folder) {
    int removed = 0;
    const std::string prefix =
        folder.empty() || platform::IsPathSeparator(folder.back()) ? folder : folder + "/";
    platform::ListFolder(folder, [&](const platform::FolderEntry& entry) {
        if (!IsPartialName(entry.name)) return true;
        const std::string path = prefix + entry.name;
        platform::File file;
        if (platform::OpenForReading(path, file, false) != 0) return true;
        platform::FileInfo opened, named;
        std::string mark;
        int lockError = 0;
        // Only a marked file is ours, or an empty one: what a writer killed between creating its
        // file and marking it leaves, which holds nothing of anyone's. A read lock is refused
        // while a writer holds its write lock, and needs only read access; a writer that finds
        // its new file locked by a sweep lets it go and takes another name.
        if (file.Info(opened) == 0 && opened.IsRegular() &&
            (opened.size == 0 || file.GetAttribute(kPartialMarkAttribute, mark) == 0) &&
            file.TryLock(false, lockError) && platform::LinkInfoOf(path, named) == 0 && opened.SameFileAs(named) &&
            platform::RemoveFile(path) == 0) {
            ++removed;
        }
        return true;
    });
    return removed;
}

}  // namespace vorn
