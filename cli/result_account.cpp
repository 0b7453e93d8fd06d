#include "cli/result_account.h"

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <unordered_set>

#include "cli/cli_setup.h"
#include "engine/hex_text.h"

namespace vorn::cli {

namespace {

using Json = nlohmann::json;

// The input's name as bytes: "input_hex" when the name is no UTF-8, else "input".
std::optional<std::string> InputBytes(const Json& line) {
    if (const auto hex = line.find("input_hex"); hex != line.end() && hex->is_string()) {
        const auto bytes = ParseHexText(hex->get<std::string>());
        if (!bytes) return std::nullopt;
        return std::string(bytes->begin(), bytes->end());
    }
    const auto input = line.find("input");
    if (input == line.end() || !input->is_string()) return std::nullopt;
    return input->get<std::string>();
}

bool IsSummaryObject(const Json& line) {
    const auto summary = line.find("summary");
    return summary != line.end() && summary->is_boolean() && summary->get<bool>();
}

// The places of `shard` in a list of `paths` places that `covered` lacks.
bool ShardCovered(const std::vector<bool>& covered, Shard shard) {
    for (size_t place = shard.index; place < covered.size(); place += shard.count) {
        if (!covered[place]) return false;
    }
    return true;
}

}  // namespace

bool ReadResults(std::istream& stream, const std::string& name, ResultAccount& account) {
    int number = 0;
    for (std::string text; std::getline(stream, text);) {
        ++number;
        if (text.empty()) continue;
        const Json line = Json::parse(text, nullptr, false);
        if (!line.is_object()) {
            // not JSON, or a number, a string, null, an array: nothing of protect's
        } else if (IsSummaryObject(line)) {
            const auto run = line.find("run");
            const auto opened = run != line.end() && run->is_string() ? account.runByName.find(run->get<std::string>())
                                                                      : account.runByName.end();
            if (opened != account.runByName.end()) {
                account.runs[opened->second].closed = true;  // once, also when a file is given twice
            } else {
                ++account.unnamedRuns;
            }
            continue;
        } else if (auto header = ReadRunHeader(line)) {
            const std::string runName = header->run;
            // The same header twice (a results file given twice) is one run.
            if (account.runByName.emplace(runName, account.runs.size()).second) {
                account.runs.push_back({std::move(*header), DisplayPath(name) + ":" + std::to_string(number), text});
            }
            continue;
        } else if (const auto input = InputBytes(line); input && line.contains("status") && line["status"].is_string()) {
            if (const auto bytes = line.find("bytes"); bytes != line.end() && bytes->is_number_integer()) {
                account.bytes += bytes->get<long long>();
            }
            auto [entry, added] = account.last.try_emplace(*input);
            if (added) account.order.push_back(&entry->first);
            entry->second = {std::move(text), line["status"].get<std::string>()};
            continue;
        }
        std::fprintf(stderr, "vorn-cli: %s:%d: not a result line of protect --json (left out)\n",
                     DisplayPath(name).c_str(), number);
        ++account.badLines;
    }
    return !stream.bad();
}

AccountGaps FindGaps(const ResultAccount& account, const GivenList* list) {
    AccountGaps gaps;
    // Each list's places, marked as its finished runs take them.
    std::map<std::string, std::vector<bool>> covered;
    std::map<std::string, std::vector<const RunSeen*>> runsOf;
    for (const auto& run : account.runs) {
        auto& places = covered.try_emplace(run.header.list, run.header.paths, false).first->second;
        runsOf[run.header.list].push_back(&run);
        if (!run.closed || places.size() != run.header.paths) continue;
        for (size_t place = run.header.shard.index; place < places.size(); place += run.header.shard.count) {
            places[place] = true;
        }
    }
    gaps.lists = covered.size();
    if (list) covered.try_emplace(list->fingerprint, list->paths.size(), false);
    for (const auto& [fingerprint, places] : covered) {
        if (list && fingerprint != list->fingerprint) continue;
        const auto& runs = runsOf[fingerprint];
        std::set<size_t> counts;
        std::set<std::pair<size_t, size_t>> seen;  // (count, index) of every run, finished or not
        for (const RunSeen* run : runs) {
            counts.insert(run->header.shard.count);
            seen.insert({run->header.shard.count, run->header.shard.index});
            if (!run->closed && !ShardCovered(places, run->header.shard)) gaps.endedEarly.push_back(run);
        }
        for (const size_t count : counts) {
            for (size_t index = 0; index < count && index < places.size(); ++index) {
                if (!seen.count({count, index}) && !ShardCovered(places, {index, count})) {
                    gaps.missingShards.push_back({fingerprint, {index, count}});
                }
            }
        }
        for (size_t place = 0; place < places.size(); ++place) {
            if (places[place]) continue;
            ++gaps.inNoFinishedRun;
            if (list && !account.last.count(list->paths[place])) gaps.unreported.push_back(list->paths[place]);
        }
    }
    if (list) {
        // A path given twice is one input.
        std::unordered_set<std::string_view> named;
        std::vector<std::string> once;
        for (auto& path : gaps.unreported) {
            if (named.insert(path).second) once.push_back(path);
        }
        gaps.unreported = std::move(once);
    }
    return gaps;
}

}  // namespace vorn::cli
