#include "cli/watch_outputs.h"

#include <dirent.h>
#include <sys/stat.h>

#include "cli/protected_input.h"
#include "cli/source_record.h"
#include "engine/output_naming.h"

namespace vorn::cli {

namespace {

enum class Holder { Nothing, OwnOutput, Other };

// Whether a regular file other than the input, in the input's folder, is the file `inode`.
bool AnotherFileIs(const std::string& folder, uint64_t inode, uint64_t device) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return false;
    bool found = false;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_ino != inode) continue;
        struct stat info {};
        const std::string path = folder + "/" + entry->d_name;
        if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_ino == inode &&
            static_cast<uint64_t>(info.st_dev) == device) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

Holder WhatHolds(const std::string& output, const std::string& input, const InputVersion& version) {
    struct stat info {};
    // Anything else the writer finds and reports (a name too long, a folder it cannot write).
    if (::lstat(output.c_str(), &info) != 0) return Holder::Nothing;
    if (!S_ISREG(info.st_mode) || !IsProtectedFile(output)) return Holder::Other;
    if (static_cast<uint64_t>(info.st_dev) == version.device && info.st_ino == version.inode) return Holder::Other;
    // A protected file is an output. It is this input's unless its record names another file
    // that is still beside the input; one whose input was replaced or removed is stale.
    const auto record = ReadSourceRecord(output);
    if (!record || record->input.inode == version.inode) return Holder::OwnOutput;
    return AnotherFileIs(FolderOf(input), record->input.inode, version.device) ? Holder::Other : Holder::OwnOutput;
}

}  // namespace

WatchOutputs::WatchOutputs(std::vector<std::string> roots, std::string outputFolder)
    : m_roots(std::move(roots)), m_outputFolder(std::move(outputFolder)) {}

std::string WatchOutputs::FolderFor(const std::string& input, size_t root) const {
    const std::string& folder = m_roots[root];
    std::string out = m_outputFolder;
    if (m_roots.size() > 1) out += "/" + FileNameOf(folder);
    const std::string relative = input.substr(folder == "/" ? 1 : folder.size() + 1);
    const size_t slash = relative.rfind('/');
    if (slash != std::string::npos) out += "/" + relative.substr(0, slash);
    return out;
}

WatchOutputs::Choice WatchOutputs::Choose(const std::string& input, const InputVersion& version,
                                          const std::string& folder) {
    std::string path = MakeOutputPath(input, folder);
    for (int number = 2;; ++number) {
        if (m_chosen.count(NameKey(path, kWindowsNames)) == 0) {
            const Holder holder = WhatHolds(path, input, version);
            if (holder != Holder::Other) {
                m_chosen.insert(NameKey(path, kWindowsNames));
                return {path, holder == Holder::OwnOutput};
            }
        }
        path = NumberedOutputPath(input, folder, number);
    }
}

}  // namespace vorn::cli
