// Paths are compared by a key that names the file itself: the folder resolved once per folder,
// and the whole path resolved only when it is a symbolic link. A name's next free number is
// remembered per plain output name, so n inputs of one name cost n lookups, not n²/2.
#include "cli/job_plan.h"

#include <sys/stat.h>

#include <filesystem>
#include <unordered_map>
#include <unordered_set>

#include "engine/output_naming.h"

namespace vorn::cli {

namespace {

class PathKeys {
public:
    std::string Of(const std::string& path) {
        const std::string name = FileNameOf(path);
        struct stat info {};
        if (name.empty() || name == "." || name == ".." ||
            (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode))) {
            return Resolved(path);
        }
        const std::string folder = path.substr(0, path.size() - name.size());
        auto [entry, added] = m_folders.try_emplace(folder);
        if (added) entry->second = Resolved(folder.empty() ? "." : folder);
        return entry->second + "/" + name;
    }

private:
    static std::string Resolved(const std::string& path) {
        std::error_code error;
        const auto canonical = std::filesystem::weakly_canonical(path, error);
        return error ? path : canonical.string();
    }
    std::unordered_map<std::string, std::string> m_folders;
};

}  // namespace

std::vector<FileTableItem> PlanJobs(const std::vector<std::string>& inputs, const std::string& outputFolder) {
    PathKeys keys;
    std::vector<std::string> inputKeys;
    inputKeys.reserve(inputs.size());
    for (const auto& input : inputs) inputKeys.push_back(keys.Of(input));
    std::unordered_set<std::string> taken(inputKeys.begin(), inputKeys.end());
    std::unordered_set<std::string> seenInputs;
    std::unordered_map<std::string, int> nextNumber;  // plain output key -> first number not yet tried
    std::vector<FileTableItem> jobs;
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (!seenInputs.insert(inputKeys[i]).second) continue;
        std::string output = MakeOutputPath(inputs[i], outputFolder);
        std::string key = keys.Of(output);
        if (taken.count(key) > 0) {
            // Numbers below the remembered one were taken when tried, and taken paths stay taken.
            int& number = nextNumber.try_emplace(key, 2).first->second;
            do {
                output = NumberedOutputPath(inputs[i], outputFolder, number++);
                key = keys.Of(output);
            } while (taken.count(key) > 0);
        }
        taken.insert(std::move(key));
        jobs.push_back({inputs[i], output, kStatusWaiting});
    }
    return jobs;
}

}  // namespace vorn::cli
