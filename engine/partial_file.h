// The temporary file an output is written to before it replaces the output path.
#pragma once

#include <functional>
#include <string>
#include <string_view>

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

// The temporary file for one output, in the output's folder. It holds a lock of its own open
// file for as long as it is open, which tells every process, in any pid namespace or on any
// machine sharing the folder, that its writer is alive. Only a file it created is ever removed.
class PartialFile {
public:
    using NameSource = std::function<std::string()>;
    explicit PartialFile(std::string finalPath, NameSource names = RandomPartialName);
    ~PartialFile();  // removes the file unless committed, while it still names what was created
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    // Creates, locks and marks a new file; a name taken already is left alone and another one
    // drawn. 0, or the errno value of the failure.
    int Create();
    platform::File& Handle() { return m_file; }
    // The file system the file was created on.
    uint64_t Device() const { return m_device; }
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
    // Closes the complete file, takes its mark off and renames it to the output path, over a
    // file there when `replace`, else failing with EEXIST. 0, or an errno value.
    int Commit(bool replace = true);

private:
    bool StillNamesOurFile(platform::FileInfo* ours = nullptr) const;

    std::string m_finalPath;
    std::string m_folder;  // with its trailing '/', or empty
    NameSource m_names;
    std::string m_path;
    platform::File m_file;
    uint64_t m_device = 0;
    bool m_committed = false;
    bool m_marked = false;
};

// Makes the names in `folder` (renames into it) survive a power cut. 0, or an errno value;
// a file system that has nothing to flush for a folder counts as done.
int SyncFolder(const std::string& folder);

}  // namespace vorn
