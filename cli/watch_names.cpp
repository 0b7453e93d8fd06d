/*
 * Rules out a file by its name: whole-name checks come first, then a case-blind match against the
 * suffix table.
 */
#include "cli/watch_names.h"

#include <cctype>

#include "engine/partial_file.h"

namespace vorn::cli {

namespace {

// Lowercase, with the dot.
constexpr std::string_view kPartialDownloadSuffixes[] = {
    ".part", ".partial", ".crdownload", ".download", ".opdownload", ".filepart", ".aria2",
    ".!qb",  ".!ut",     ".tmp",        ".temp",     ".crswap",
};

bool EndsWithFolded(std::string_view name, std::string_view suffix) {
    // Keeps the subtraction below from wrapping on shorter names; a name equal to the suffix does
    // not match.
    if (name.size() <= suffix.size()) return false;
    const std::string_view tail = name.substr(name.size() - suffix.size());
    for (size_t i = 0; i < suffix.size(); ++i) {
        // Only the name is folded, so an uppercase letter in the table would never match.
        if (std::tolower(static_cast<unsigned char>(tail[i])) != suffix[i]) return false;
    }
    return true;
}

}  // namespace

bool IsNeverTakenName(std::string_view name) {
    // The empty test must stay first: front() and back() are undefined on an empty view.
    if (name.empty() || name.front() == '.' || name.back() == '~' || IsPartialName(name)) return true;
    for (const auto suffix : kPartialDownloadSuffixes) {
        if (EndsWithFolded(name, suffix)) return true;
    }
    return false;
}

}  // namespace vorn::cli
