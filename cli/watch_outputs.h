// Where `vorn-cli watch` writes each output. Outputs mirror the folders below the watched one, so
// that files of one name in two subfolders never share an output and a restart names every output
// as before. An output path is used only when it holds nothing or this input's own earlier output
// (output_owner.h; replaced when stale); a user's file, an input, or another input's output is
// passed by with the numbered names " (2)", " (3)" ..., whichever round or run the files came in.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "engine/input_version.h"

namespace vorn::cli {

class WatchOutputs {
public:
    // `roots` and `outputFolder` as the watcher spells them, without trailing slashes.
    WatchOutputs(std::vector<std::string> roots, std::string outputFolder);

    // The output folder for `input`, found below roots[root].
    std::string FolderFor(const std::string& input, size_t root) const;

    struct Choice {
        std::string path;
        bool replaces;  // an earlier output of this input is there
    };
    // The output path of `input` (as `version`, when it settled) in `folder`; a path chosen is not
    // given again until it is released (its job has ended: what it made is there to be seen).
    Choice Choose(const std::string& input, const InputVersion& version, const std::string& folder);
    void Release(const std::string& path);

private:
    std::vector<std::string> m_roots;
    std::string m_outputFolder;
    std::unordered_set<std::string> m_chosen;  // by NameKey
};

}  // namespace vorn::cli
