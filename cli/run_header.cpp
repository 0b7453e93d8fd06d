#include "cli/run_header.h"

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <random>

#include "cli/input_list.h"
#include "engine/hex_text.h"
#include "platform/sha256.h"

namespace vorn::cli {

namespace {

// The label's terminating NUL ends it; each path follows its length, so no two lists of paths
// give the same bytes.
constexpr char kListDomain[] = "vorn input list 1";

// No run takes more paths than its lists may hold (ListBudget) and as many again from a command
// line; a header claiming more is no header of protect's, and is not given the memory it asks.
constexpr uint64_t kMostPaths = 2 * ListBudget{}.paths;

}  // namespace

std::string ListFingerprint(const std::vector<std::string>& paths) {
    platform::Sha256 hash;
    hash.Add(kListDomain, sizeof kListDomain);
    for (const auto& path : paths) {
        uint8_t length[8];
        for (int i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(static_cast<uint64_t>(path.size()) >> (8 * i));
        hash.Add(length, sizeof length);
        hash.Add(path.data(), path.size());
    }
    const auto digest = hash.Finish().value_or(platform::Sha256::Digest{});
    return ToHexText(digest);
}

std::string NewRunId() {
    std::random_device device;
    const uint64_t now = static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    const uint64_t id = ((static_cast<uint64_t>(device()) << 32) | device()) ^ (now * 0x9E3779B97F4A7C15ULL);
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(id >> (8 * i));
    return ToHexText(bytes);
}

std::string RunHeaderLine(const RunHeader& header) {
    const nlohmann::ordered_json object = {
        {"run", header.run},
        {"list", header.list},
        {"paths", header.paths},
        {"shard", std::to_string(header.shard.index + 1) + "/" + std::to_string(header.shard.count)}};
    return object.dump();
}

std::optional<RunHeader> ReadRunHeader(const nlohmann::json& object) {
    if (!object.is_object()) return std::nullopt;
    const auto run = object.find("run"), list = object.find("list"), paths = object.find("paths"),
               shard = object.find("shard");
    if (run == object.end() || !run->is_string() || !IsHexText(run->get_ref<const std::string&>(), 16) ||
        list == object.end() || !list->is_string() || !IsHexText(list->get_ref<const std::string&>(), 64) ||
        paths == object.end() || !paths->is_number_unsigned() || paths->get<uint64_t>() > kMostPaths ||
        shard == object.end() || !shard->is_string()) {
        return std::nullopt;
    }
    const std::string& shardText = shard->get_ref<const std::string&>();
    std::string problem;
    const auto parsed = shardText.find('/') == std::string::npos ? std::nullopt
                                                                 : ParseShard(shardText, problem, [](const char*) {
                                                                       return static_cast<const char*>(nullptr);
                                                                   });
    if (!parsed) return std::nullopt;
    return RunHeader{run->get<std::string>(), list->get<std::string>(), paths->get<size_t>(), *parsed};
}

}  // namespace vorn::cli
