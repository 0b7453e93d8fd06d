#include "engine/output_naming.h"

#include "platform/path_text.h"

namespace vorn {

namespace {

std::string WithMarker(const std::string& sourcePath, const std::string& outputFolder,
                       const std::string& beforeMarker) {
    const std::string name = FileNameOf(sourcePath);
    std::string folder;
    if (outputFolder.empty()) {
        folder = sourcePath.substr(0, sourcePath.size() - name.size());
    } else {
        folder = outputFolder;
        // A name joins its folder with the separator the folder uses (a backslash as a Windows
        // user writes it), else a slash.
        const size_t last = folder.find_last_of(platform::kPathSeparators);
        if (last != folder.size() - 1) folder += last == std::string::npos ? '/' : folder[last];
    }
    const size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : name.substr(dot);
    return folder + stem + beforeMarker + std::string(kOutputMarker) + extension;
}

}  // namespace

std::string FileNameOf(const std::string& path) {
    const size_t slash = path.find_last_of(platform::kPathSeparators);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of(platform::kPathSeparators);
    if (slash == std::string::npos) return ".";
    // A root keeps its separator: "/", and a drive's "C:\\" (bare "C:" is that drive's current folder).
    return slash == 0 || path[slash - 1] == ':' ? path.substr(0, slash + 1) : path.substr(0, slash);
}

std::string MakeOutputPath(const std::string& sourcePath, const std::string& outputFolder) {
    return WithMarker(sourcePath, outputFolder, "");
}

std::string NumberedOutputPath(const std::string& sourcePath, const std::string& outputFolder, int number) {
    return WithMarker(sourcePath, outputFolder, " (" + std::to_string(number) + ")");
}

std::string DistinctOutputPath(const std::string& sourcePath, const std::string& outputFolder,
                               const std::function<bool(const std::string&)>& isTaken) {
    std::string candidate = MakeOutputPath(sourcePath, outputFolder);
    for (int n = 2; isTaken(candidate); ++n) {
        candidate = NumberedOutputPath(sourcePath, outputFolder, n);
    }
    return candidate;
}

}  // namespace vorn
