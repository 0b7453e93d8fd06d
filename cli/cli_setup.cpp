/*
 * Start-up helpers that load settings and keys, read the template table, check the output folder
 * and make paths and codes fit to print. The loading and checking functions share one way to fail:
 * they print the problem after "vorn-cli:" on standard error and return nullopt, null or false, so
 * that the caller has only to stop. Paths in the messages written here go through DisplayPath
 * first.
 */
#include "cli/cli_setup.h"

#include <cerrno>
#include <cstdio>

#include "engine/regular_file.h"
#include "platform/error.h"
#include "platform/file_info.h"

namespace vorn::cli {

namespace {

// Far above any real template table (10,000 templates take about 2 MiB).
constexpr size_t kMaxPlateTableBytes = size_t{64} << 20;

}  // namespace

std::string DisplayPath(const std::string& path) {
    // The cast matters where char is signed: without it the bytes of UTF-8 letters, 0x80 and up,
    // would be negative and count as control characters.
    auto isControl = [](char ch) { return static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F; };
    bool plain = true;
    for (char ch : path) plain = plain && !isControl(ch);
    if (plain) return path;
    std::string quoted;
    bool inQuotes = false;
    for (char ch : path) {
        if (isControl(ch)) {
            if (inQuotes) quoted += '\'';
            inQuotes = false;
            static const char* named = "abtnvfr";
            char escaped[8];
            // Codes 7 to 13 have letters of their own: a newline is 10, and 10 - 7 = 3 picks 'n'.
            // The rest are written in octal, an escape byte as \033.
            if (ch >= '\a' && ch <= '\r') {
                std::snprintf(escaped, sizeof escaped, "$'\\%c'", named[ch - '\a']);
            } else {
                std::snprintf(escaped, sizeof escaped, "$'\\%03o'", static_cast<unsigned char>(ch));
            }
            quoted += escaped;
            continue;
        }
        if (!inQuotes) quoted += '\'';
        inQuotes = true;
        // A quote cannot stand inside single quotes, so this closes them, adds an escaped quote
        // and opens them again.
        if (ch == '\'') quoted += "'\\''";
        else quoted += ch;
    }
    if (inQuotes) quoted += '\'';
    return quoted;
}

std::optional<Provisioning> LoadAndInstallProvisioning(const std::string& path) {
    auto load = path.empty() ? LoadInstalledProvisioning() : LoadProvisioning(path);
    if (!load.provisioning) {
        std::fprintf(stderr, "vorn-cli: %s\n", load.error.c_str());
        return std::nullopt;
    }
    InstallBuiltinKeys(load.provisioning->keys);
    return load.provisioning;
}

std::unique_ptr<PlateList> ReadPlateTableFile(const std::string& path) {
    std::string text, problem;
    if (!ReadRegularFile(path, kMaxPlateTableBytes, text, problem)) {
        std::fprintf(stderr, "vorn-cli: cannot read the template table %s: %s\n", DisplayPath(path).c_str(),
                     problem.c_str());
        return nullptr;
    }
    auto plates = ParsePlateTable(text);
    if (plates->empty()) {
        std::fprintf(stderr, "vorn-cli: the template table %s holds no template\n", DisplayPath(path).c_str());
        return nullptr;
    }
    return plates;
}

std::string PrintableCode(const std::array<char, 16>& code) {
    // Only the zeros at the end go: "AB", a zero, "C" and twelve zeros give AB\x00C.
    size_t length = code.size();
    while (length > 0 && code[length - 1] == 0) --length;
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(code[i]);
        // The backslash is escaped too, as \x5c, so that a real one is not mistaken for the start
        // of an escape.
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            text += static_cast<char>(byte);
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            text += escaped;
        }
    }
    return text;
}

bool CheckOutputFolder(const std::string& folder) {
    platform::FileInfo info;
    const int error = platform::InfoOf(folder, info);
    const std::string problem = error == ENOENT ? "does not exist"
                              : error != 0      ? platform::ErrorText(error)
                              : !info.IsFolder() ? "is not a folder"
                                                 : "";
    if (problem.empty()) return true;
    std::fprintf(stderr, "vorn-cli: the output folder %s %s\n", DisplayPath(folder).c_str(), problem.c_str());
    return false;
}

}  // namespace vorn::cli
