#include "cli/watch_outputs.h"

#include "cli/protected_input.h"
#include "cli/source_record.h"
#include "engine/output_naming.h"
#include "platform/file_info.h"
#include "platform/folder.h"

namespace vorn::cli {

namespace {

enum class Holder { Nothing, OwnOutput, Other };

// Whether a regular file other than the input, in the input's folder, is the file `inode`.
bool AnotherFileIs(const std::string& folder, uint64_t inode, uint64_t device) {
    bool found = false;
    platform::ListFolder(folder, [&](const platform::FolderEntry& entry) {
        if (entry.inode != 0 && entry.inode != inode) return true;
        platform::FileInfo info;
        found = platform::LinkInfoOf(folder + "/" + entry.name, info) == 0 && info.IsRegular() &&
                info.inode == inode && info.device == device;
        return !found;
    });
    return found;
}

Holder WhatHolds(const std::string& output, const std::string& input, const InputVersion& version) {
    platform::FileInfo info;
    // Anything else the writer finds and reports (a name too long, a folder it cannot write).
    if (platform::LinkInfoOf(output, info) != 0) return Holder::Nothing;
    if (!info.IsRegular() || !IsProtectedFile(output)) return Holder::Other;
    if (info.device == version.device && info.inode == version.inode && info.inodeHigh == version.inodeHigh) {
        return Holder::Other;
    }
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

void WatchOutputs::Release(const std::string& path) { m_chosen.erase(NameKey(path, kWindowsNames)); }

}  // namespace vorn::cli
