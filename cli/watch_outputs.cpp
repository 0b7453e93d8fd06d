/*
 * Turns an input into an output folder, then into a path that no other unreleased choice holds,
 * remembered in m_chosen until Release gets the same path.
 */
#include "cli/watch_outputs.h"

#include "cli/output_owner.h"
#include "engine/output_naming.h"

namespace vorn::cli {

WatchOutputs::WatchOutputs(std::vector<std::string> roots, std::string outputFolder)
    : m_roots(std::move(roots)), m_outputFolder(std::move(outputFolder)) {}

std::string WatchOutputs::FolderFor(const std::string& input, size_t root) const {
    const std::string& folder = m_roots[root];
    std::string out = m_outputFolder;
    if (m_roots.size() > 1) out += "/" + FileNameOf(folder);
    // Drops the root and its slash: with root "/in", "/in/a/b.x" leaves "a/b.x", so "/a" is
    // appended below. Root "/" is itself the slash.
    const std::string relative = input.substr(folder == "/" ? 1 : folder.size() + 1);
    const size_t slash = relative.rfind('/');
    if (slash != std::string::npos) out += "/" + relative.substr(0, slash);
    return out;
}

WatchOutputs::Choice WatchOutputs::Choose(const std::string& input, const InputVersion& version,
                                          const std::string& folder) {
    std::string path = MakeOutputPath(input, folder);
    for (int number = 2;; ++number) {
        // Checked before the disk, since a chosen path may have no file yet.
        if (m_chosen.count(NameKey(path, kWindowsNames)) == 0) {
            const OutputHolder holder = WhatHoldsOutput(path, version);
            if (holder != OutputHolder::Other) {
                m_chosen.insert(NameKey(path, kWindowsNames));
                return {path, holder == OutputHolder::OwnOutput};
            }
        }
        // Built from the input again, so the numbers do not stack.
        path = NumberedOutputPath(input, folder, number);
    }
}

void WatchOutputs::Release(const std::string& path) { m_chosen.erase(NameKey(path, kWindowsNames)); }

}  // namespace vorn::cli
