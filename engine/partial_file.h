// The temporary file an output is written to before it replaces the output path.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/checked_replace.h"
#include "platform/file.h"

namespace vorn {

// Marker that ends this program's temporary files: ".XXXXXXXX.vorn-partial", 8 random letters
// and digits, in the output's folder.
inline constexpr std::string_view kPartialSuffix = ".vorn-partial";

// The extended attribute that marks a temporary file as this program's while it is written; the
// sweep removes no file without it, and a committed output never has it.
inline constexpr char kPartialMarkAttribute[] = "user.vorn.partial";

// The folder in which the temporary file for `outputPath` is made ("." for a bare name).
std::string PartialFolderOf(const std::string& outputPath);

// Removes the temporary files in `folder` whose writer has ended (killed in the middle of a
// file), whatever pid namespace or machine it ran in: only files that carry our mark and that no
// writer holds locked. Files being written and every other file, whatever its name, stay; so
// does everything on a file system that keeps no extended attributes. Returns how many went.
int RemoveStalePartials(const std::string& folder);

// A fresh temporary file name: ".XXXXXXXX.vorn-partial", X random letters and digits; short
// and fixed in length, so that every output name that fits in a folder works there.
std::string RandomPartialName();

// Whether `name` has the form RandomPartialName gives.
bool IsPartialName(std::string_view name);

// The temporary file for one output, in the output's folder. Where the folder's file system
// allows it, the file has no name until its commit: nothing of it is ever seen in the folder and
// a killed writer leaves nothing. Elsewhere it has a temporary name and holds a lock of its own
// open file for as long as it is open, which tells every process, in any pid namespace or on any
// machine sharing the folder, that its writer is alive. Only a file it created is ever removed.
class PartialFile {
public:
    using NameSource = std::function<std::string()>;
    // Without a name where the folder allows it, else named by RandomPartialName.
    explicit PartialFile(std::string finalPath);
    // Always named, by `names`.
    PartialFile(std::string finalPath, NameSource names);
    ~PartialFile();  // removes the file unless committed, while it still names what was created
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    // Creates a file without a name, or creates, locks and marks a named one; a name taken
    // already is left alone and another one drawn. 0, or the errno value of the failure.
    int Create();
    platform::File& Handle() { return m_file; }
    // The file system the file was created on.
    uint64_t Device() const { return m_device; }
    // The complete file's size as its writer gave it; 0 before.
    int64_t Size() const { return m_size; }
    void SetSize(int64_t bytes) { m_size = bytes; }
    // The temporary name; empty for a file without one.
    const std::string& Path() const { return m_path; }
    const std::string& FinalPath() const { return m_finalPath; }
    // Starts writing the data back to the disk without waiting, so that a later FlushData,
    // perhaps of several files at once, finds little left to do.
    void StartWriteBack() { m_file.StartWriteBack(); }
    // Waits until the file's data is on stable storage. 0, or the errno value of the failure.
    int FlushData() { return m_file.FlushData(); }
    // Waits until everything written to the file's file system is on stable storage, this file's
    // data with it, at the cost of one flush of the disk for any number of files; fails when a
    // write-back on it failed since this file was created. 0, or an errno value.
    int FlushFileSystem() { return m_file.FlushFileSystem(); }
    // From now on a file found at the output path by Commit is replaced only when `check` says
    // so of it (see PutCheckedInPlace); without one, any file there is.
    void SetReplaceCheck(ReplaceCheck check) { m_replaceCheck = std::move(check); }
    // Closes the complete file, takes its mark off and renames it to the output path (or gives
    // the unnamed file that name), over a file there when `replace`, else failing with EEXIST.
    // `flushed`: FlushData or FlushFileSystem succeeded since the last write, which then told
    // any failed write-back already. 0, or an errno value.
    int Commit(bool replace = true, bool flushed = false);

private:
    bool Names(const std::string& path, platform::FileInfo* ours = nullptr) const;
    bool StillNamesOurFile(platform::FileInfo* ours = nullptr) const { return Names(m_path, ours); }
    int CreateUnnamed();
    int CommitUnnamed(bool replace);
    int ReplaceThroughTemporaryName();
    int PutInPlace();

    std::string m_finalPath;
    std::string m_folder;  // with its trailing '/', or empty
    NameSource m_names;
    ReplaceCheck m_replaceCheck;
    std::string m_path;
    platform::File m_file;
    uint64_t m_device = 0;
    int64_t m_size = 0;
    bool m_mayBeUnnamed;
    bool m_unnamed = false;
    bool m_committed = false;
    bool m_marked = false;
};

// Makes the names in `folder` (renames into it) survive a power cut. 0, or an errno value;
// a file system that has nothing to flush for a folder counts as done.
int SyncFolder(const std::string& folder);

}  // namespace vorn
