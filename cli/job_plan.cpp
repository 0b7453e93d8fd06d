// Paths are compared by a key that names the file itself: an existing file by its device and file
// number (so that hard links, symbolic links, ./ and // meet), another path by its folder
// resolved once per folder, and the whole path resolved only when it is a symbolic link;
// upper-cased where names ignore case. A name's next free number is remembered per plain output
// name, so n inputs of one name cost n lookups, not n²/2.
// Memory stays small per listed file: no key is kept as text. A key is a number: an existing
// file's identity, its folder's, or, for the few resolved whole, that of its text; with the file
// name, which the input's path or the output's number gives back. The table of keys in use holds
// a hash and a place for each, and builds a key's text again only where two hashes meet.
#include "cli/job_plan.h"

#include <cerrno>
#include <cstdint>

#include <filesystem>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "cli/output_owner.h"
#include "engine/output_naming.h"
#include "platform/file_info.h"
#include "platform/path_text.h"

namespace vorn::cli {

namespace {

class PathKeys {
public:
    explicit PathKeys(bool ignoreCase) : m_ignoreCase(ignoreCase) {}

    // What the key of `path` is made of besides its file name: an identity's number with
    // kIdentity, that of a key resolved whole with kWhole, or else a folder's number.
    // `info` (may be null) receives the status of the file `path` names, when it names one;
    // `held` (may be null) whether anything holds the name (a dangling link among them).
    uint32_t RefOf(const std::string& path, platform::FileInfo* info = nullptr, bool* held = nullptr) {
        platform::FileInfo found;
        const int error = platform::LinkInfoOf(path, found);
        if (held) *held = error != ENOENT;
        const bool isLink = error == 0 && found.kind == platform::FileKind::Link;
        const bool named = error == 0 && (!isLink || platform::InfoOf(path, found) == 0);
        if (named && info) *info = found;
        // A file system that tells no file number names every file alike: those are spelled.
        if (named && (found.inode != 0 || found.inodeHigh != 0)) {
            m_identities.push_back({found.device, found.inode, found.inodeHigh});
            return kIdentity | static_cast<uint32_t>(m_identities.size() - 1);
        }
        const std::string name = FileNameOf(path);
        if (isLink || name.empty() || name == "." || name == "..") {
            m_whole.push_back(Cased(Resolved(path)));
            return kWhole | static_cast<uint32_t>(m_whole.size() - 1);
        }
        const std::string folder = path.substr(0, path.size() - name.size());
        auto [entry, added] = m_folderNumbers.try_emplace(folder, static_cast<uint32_t>(m_folders.size()));
        if (added) m_folders.push_back(Resolved(folder.empty() ? "." : folder) + "/");
        return entry->second;
    }

    // Whether the key of `ref` is made with the file's name.
    static bool NeedsName(uint32_t ref) { return (ref & (kIdentity | kWhole)) == 0; }

    // The key of the file `name` (the path's part after its last separator) in `ref`.
    std::string Text(uint32_t ref, std::string_view name) const {
        if (ref & kIdentity) {
            const Identity& identity = m_identities[ref & ~kIdentity];
            // No path holds a NUL byte: such a key meets no spelled path.
            return std::string(1, '\0') + std::to_string(identity.device) + ":" + std::to_string(identity.inode) +
                   ":" + std::to_string(identity.inodeHigh);
        }
        if (ref & kWhole) return m_whole[ref & ~kWhole];
        std::string key = m_folders[ref];
        key += name;
        return Cased(std::move(key));
    }

private:
    static constexpr uint32_t kWhole = uint32_t{1} << 31;
    static constexpr uint32_t kIdentity = uint32_t{1} << 30;

    struct Identity {
        uint64_t device;
        uint64_t inode;
        uint64_t inodeHigh;
    };

    std::string Cased(std::string key) const { return m_ignoreCase ? NameKey(key, true) : key; }

    static std::string Resolved(const std::string& path) {
        std::error_code error;
        const auto canonical = std::filesystem::weakly_canonical(platform::ToPath(path), error);
        return error ? path : platform::ToText(canonical);
    }
    bool m_ignoreCase;
    std::unordered_map<std::string, uint32_t> m_folderNumbers;
    std::vector<std::string> m_folders;  // resolved, with a trailing '/'
    std::vector<std::string> m_whole;
    std::vector<Identity> m_identities;
};

// Keys in use, each the input or the output of one place: open addressing over 8-byte slots (a
// 32-bit hash, the place and which of its two keys). A key is compared as text only with those
// whose hash is equal.
class TakenKeys {
public:
    struct Owner {
        size_t place;
        bool output;
    };

    explicit TakenKeys(size_t expected) {
        size_t size = 16;
        while (size < 2 * expected) size *= 2;
        m_slots.assign(size, Slot{});
    }

    static uint32_t HashOf(const std::string& key) {
        const auto h = static_cast<uint64_t>(std::hash<std::string_view>{}(key));
        return static_cast<uint32_t>(h ^ (h >> 32));
    }

    // The owner of `key`; `textOf(owner)` builds an owner's key again.
    template <typename TextOf>
    std::optional<Owner> Find(const std::string& key, uint32_t hash, const TextOf& textOf) const {
        for (size_t at = hash & (m_slots.size() - 1);; at = (at + 1) & (m_slots.size() - 1)) {
            const Slot& slot = m_slots[at];
            if (slot.tagged == 0) return std::nullopt;
            if (slot.hash == hash) {
                const Owner owner{(slot.tagged - 1) >> 1, ((slot.tagged - 1) & 1) != 0};
                if (textOf(owner) == key) return owner;
            }
        }
    }

    // Adds a key that is not in use yet.
    void Add(uint32_t hash, Owner owner) {
        if (2 * (m_used + 1) > m_slots.size()) Grow();
        Put({hash, static_cast<uint32_t>(2 * owner.place + (owner.output ? 1 : 0) + 1)});
        ++m_used;
    }

private:
    struct Slot {
        uint32_t hash = 0;
        uint32_t tagged = 0;  // 2 * place + output + 1; 0 for a free slot
    };

    void Put(Slot slot) {
        size_t at = slot.hash & (m_slots.size() - 1);
        while (m_slots[at].tagged != 0) at = (at + 1) & (m_slots.size() - 1);
        m_slots[at] = slot;
    }

    void Grow() {
        std::vector<Slot> old(2 * m_slots.size());
        old.swap(m_slots);
        for (const Slot& slot : old) {
            if (slot.tagged != 0) Put(slot);
        }
    }

    std::vector<Slot> m_slots;
    size_t m_used = 0;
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
    std::vector<uint32_t> inputRefs;
    inputRefs.reserve(inputs.size());
    // Each input's version as listed, kept only where a file at an output path is weighed.
    std::vector<InputVersion> inputVersions;
    if (existing == ExistingFiles::PassedBy) inputVersions.reserve(inputs.size());
    for (const auto& input : inputs) {
        platform::FileInfo info;
        inputRefs.push_back(keys.RefOf(input, &info));
        if (existing == ExistingFiles::PassedBy) inputVersions.push_back(InputVersion::Of(info));
    }
    auto inputKey = [&](size_t place) {
        return keys.Text(inputRefs[place],
                         PathKeys::NeedsName(inputRefs[place]) ? FileNameOf(inputs[place]) : std::string());
    };
    // Whether the file at `output`, if any, may be replaced by the input at `place`; asked of
    // every place, in every shard alike, so that the shards name alike.
    std::unordered_map<std::string, bool> usable;  // place '\0' output -> answer
    auto mayUse = [&](size_t place, const std::string& output, bool held) {
        if (existing == ExistingFiles::Replaced || !held) return true;
        const auto [it, added] = usable.try_emplace(std::to_string(place) + std::string(1, '\0') + output);
        if (added) it->second = WhatHoldsOutput(output, inputVersions[place]) != OutputHolder::Other;
        return it->second;
    };
    std::vector<Part> parts(inputs.size(), Part::Unknown);
    for (size_t i = shard.index; i < inputs.size(); i += shard.count) parts[i] = takesPart(i) ? Part::Takes : Part::Out;

    // Per place, its output of this pass: the number in its name (0 for the plain name) and the
    // rest of its key.
    std::vector<int> numbers(inputs.size(), 0);
    std::vector<uint32_t> outputRefs(inputs.size(), 0);
    auto outputOf = [&](size_t place) {
        return numbers[place] == 0 ? MakeOutputPath(inputs[place], outputFolder)
                                   : NumberedOutputPath(inputs[place], outputFolder, numbers[place]);
    };
    auto textOf = [&](TakenKeys::Owner owner) {
        if (!owner.output) return inputKey(owner.place);
        const uint32_t ref = outputRefs[owner.place];
        return keys.Text(ref, PathKeys::NeedsName(ref) ? FileNameOf(outputOf(owner.place)) : std::string());
    };

    for (;;) {
        std::vector<size_t> touched;
        auto touch = [&](size_t place) {
            if (parts[place] == Part::Unknown) touched.push_back(place);
        };
        TakenKeys taken(2 * inputs.size());  // key -> the place whose input or output it is
        for (size_t i = 0; i < inputs.size(); ++i) {
            if (parts[i] == Part::Out) continue;
            const std::string key = inputKey(i);
            const uint32_t hash = TakenKeys::HashOf(key);
            if (!taken.Find(key, hash, textOf)) taken.Add(hash, {i, false});
        }
        std::unordered_map<std::string, int> nextNumber;  // plain output key -> first number not yet tried
        std::vector<FileTableItem> jobs;
        for (size_t i = 0; i < inputs.size(); ++i) {
            if (parts[i] == Part::Out) continue;
            // The first place of an input owns its key: a later one names the same file again.
            const std::string ownKey = inputKey(i);
            if (const size_t first = taken.Find(ownKey, TakenKeys::HashOf(ownKey), textOf)->place; first != i) {
                touch(i);
                touch(first);
                continue;
            }
            std::string output = MakeOutputPath(inputs[i], outputFolder);
            bool held = true;
            uint32_t ref = keys.RefOf(output, nullptr, &held);
            std::string key = keys.Text(ref, FileNameOf(output));
            uint32_t hash = TakenKeys::HashOf(key);
            int number = 0;
            auto hit = taken.Find(key, hash, textOf);
            if (hit || !mayUse(i, output, held)) {
                if (hit) touch(i), touch(hit->place);
                // Numbers below the remembered one were taken when tried, and taken paths stay
                // taken; a path passed by for a file there may be another input's own output.
                int& remembered = nextNumber.try_emplace(key, 2).first->second;
                int firstPassedBy = 0;
                for (number = remembered;; ++number) {
                    output = NumberedOutputPath(inputs[i], outputFolder, number);
                    ref = keys.RefOf(output, nullptr, &held);
                    key = keys.Text(ref, FileNameOf(output));
                    hash = TakenKeys::HashOf(key);
                    hit = taken.Find(key, hash, textOf);
                    if (hit) {
                        touch(i), touch(hit->place);
                    } else if (mayUse(i, output, held)) {
                        break;
                    } else if (firstPassedBy == 0) {
                        firstPassedBy = number;
                    }
                }
                remembered = firstPassedBy != 0 ? firstPassedBy : number + 1;
            }
            numbers[i] = number;
            outputRefs[i] = ref;
            taken.Add(hash, {i, true});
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
