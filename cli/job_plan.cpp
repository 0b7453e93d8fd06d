// Paths are compared by a key that names the file itself: an existing file by its device and file
// number (so that hard links, symbolic links, ./ and // meet), another path by its folder
// resolved once per folder, and the whole path resolved only when it is a symbolic link;
// upper-cased where names ignore case. A name's next free number is remembered per plain output
// name, so n inputs of one name cost n lookups, not n²/2.
#include "cli/job_plan.h"

#include <cerrno>

#include <filesystem>
#include <unordered_map>
#include <unordered_set>

#include "cli/output_owner.h"
#include "engine/output_naming.h"
#include "platform/file_info.h"
#include "platform/path_text.h"

namespace vorn::cli {

namespace {

class PathKeys {
public:
    explicit PathKeys(bool ignoreCase) : m_ignoreCase(ignoreCase) {}

    // `info` (may be null) receives the status of the file `path` names, when it names one;
    // `held` (may be null) whether anything holds the name (a dangling link among them).
    std::string Of(const std::string& path, platform::FileInfo* info = nullptr, bool* held = nullptr) {
        platform::FileInfo found;
        const int error = platform::LinkInfoOf(path, found);
        if (held) *held = error != ENOENT;
        const bool isLink = error == 0 && found.kind == platform::FileKind::Link;
        const bool named = error == 0 && (!isLink || platform::InfoOf(path, found) == 0);
        if (named && info) *info = found;
        // A file system that tells no file number names every file alike: those are spelled.
        if (named && (found.inode != 0 || found.inodeHigh != 0)) {
            // No path holds a NUL byte: such a key meets no spelled path.
            return std::string(1, '\0') + std::to_string(found.device) + ":" + std::to_string(found.inode) + ":" +
                   std::to_string(found.inodeHigh);
        }
        std::string spelled = Spelled(path, isLink);
        return m_ignoreCase ? NameKey(spelled, true) : spelled;
    }

private:
    // A path that names no file: its folder resolved, or the whole path when it is a link.
    std::string Spelled(const std::string& path, bool isLink) {
        const std::string name = FileNameOf(path);
        if (isLink || name.empty() || name == "." || name == "..") return Resolved(path);
        const std::string folder = path.substr(0, path.size() - name.size());
        auto [entry, added] = m_folders.try_emplace(folder);
        if (added) entry->second = Resolved(folder.empty() ? "." : folder);
        return entry->second + "/" + name;
    }

    static std::string Resolved(const std::string& path) {
        std::error_code error;
        const auto canonical = std::filesystem::weakly_canonical(platform::ToPath(path), error);
        return error ? path : platform::ToText(canonical);
    }
    bool m_ignoreCase;
    std::unordered_map<std::string, std::string> m_folders;
};

}  // namespace

std::vector<FileTableItem> PlanJobs(const std::vector<std::string>& inputs, const std::string& outputFolder,
                                    bool ignoreCase, ExistingFiles existing) {
    return PlanShardJobs(inputs, outputFolder, Shard{}, [](size_t) { return true; }, ignoreCase, existing);
}

// Places outside the shard are first taken to take part; a naming pass notes each such place
// whose part touched a name (its key or its output met another's), those are asked, and the pass
// is made again until no answer changes a name. An unasked place that takes no part met no one,
// so leaving it out changes no name.
std::vector<FileTableItem> PlanShardJobs(const std::vector<std::string>& inputs, const std::string& outputFolder,
                                         Shard shard, const std::function<bool(size_t place)>& takesPart,
                                         bool ignoreCase, ExistingFiles existing) {
    enum class Part : unsigned char { Unknown, Takes, Out };
    PathKeys keys(ignoreCase);
    std::vector<std::string> inputKeys;
    std::vector<platform::FileInfo> inputInfos(inputs.size());
    inputKeys.reserve(inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) inputKeys.push_back(keys.Of(inputs[i], &inputInfos[i]));
    // Whether the file at `output`, if any, may be replaced by the input at `place`; asked of
    // every place, in every shard alike, so that the shards name alike.
    std::unordered_map<std::string, bool> usable;  // place '\0' output -> answer
    auto mayUse = [&](size_t place, const std::string& output, bool held) {
        if (existing == ExistingFiles::Replaced || !held) return true;
        const auto [it, added] = usable.try_emplace(std::to_string(place) + std::string(1, '\0') + output);
        if (added) it->second = WhatHoldsOutput(output, InputVersion::Of(inputInfos[place])) != OutputHolder::Other;
        return it->second;
    };
    std::vector<Part> parts(inputs.size(), Part::Unknown);
    for (size_t i = shard.index; i < inputs.size(); i += shard.count) parts[i] = takesPart(i) ? Part::Takes : Part::Out;

    for (;;) {
        std::vector<size_t> touched;
        auto touch = [&](size_t place) {
            if (parts[place] == Part::Unknown) touched.push_back(place);
        };
        std::unordered_map<std::string, size_t> taken;  // key -> the place whose input or output it is
        for (size_t i = 0; i < inputs.size(); ++i) {
            if (parts[i] != Part::Out) taken.try_emplace(inputKeys[i], i);
        }
        std::unordered_set<std::string> seenInputs;
        std::unordered_map<std::string, int> nextNumber;  // plain output key -> first number not yet tried
        std::vector<FileTableItem> jobs;
        for (size_t i = 0; i < inputs.size(); ++i) {
            if (parts[i] == Part::Out) continue;
            if (!seenInputs.insert(inputKeys[i]).second) {
                touch(i);
                touch(taken.at(inputKeys[i]));
                continue;
            }
            std::string output = MakeOutputPath(inputs[i], outputFolder);
            bool held = true;
            std::string key = keys.Of(output, nullptr, &held);
            auto hit = taken.find(key);
            if (hit != taken.end() || !mayUse(i, output, held)) {
                if (hit != taken.end()) touch(i), touch(hit->second);
                // Numbers below the remembered one were taken when tried, and taken paths stay
                // taken; a path passed by for a file there may be another input's own output.
                int& remembered = nextNumber.try_emplace(key, 2).first->second;
                int number = remembered;
                int firstPassedBy = 0;
                for (;; ++number) {
                    output = NumberedOutputPath(inputs[i], outputFolder, number);
                    key = keys.Of(output, nullptr, &held);
                    hit = taken.find(key);
                    if (hit != taken.end()) {
                        touch(i), touch(hit->second);
                    } else if (mayUse(i, output, held)) {
                        break;
                    } else if (firstPassedBy == 0) {
                        firstPassedBy = number;
                    }
                }
                remembered = firstPassedBy != 0 ? firstPassedBy : number + 1;
            }
            taken.emplace(std::move(key), i);
            if (shard.Takes(i)) jobs.push_back({inputs[i], output, kStatusWaiting});
        }
        bool changed = false;
        for (size_t place : touched) {
            if (parts[place] != Part::Unknown) continue;
            parts[place] = takesPart(place) ? Part::Takes : Part::Out;
            changed = changed || parts[place] == Part::Out;
        }
        if (!changed) return jobs;
    }
}

}  // namespace vorn::cli
