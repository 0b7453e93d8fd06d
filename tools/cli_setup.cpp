/*
 * Turns the provisioning file and the template table into usable objects; a failure prints one
 * line on standard error and comes back as an empty result, leaving the exit code to the caller.
 */
#include "cli_setup.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace vorn::cli {

std::optional<Provisioning> LoadAndInstallProvisioning(const std::string& path) {
    const std::string file = path.empty() ? FindProvisioningFile() : path;
    auto load = LoadProvisioning(file);
    if (!load.provisioning) {
        std::fprintf(stderr, "vorn-cli: %s\n", load.error.c_str());
        return std::nullopt;
    }
    // Reached only after a successful load, so a failed one installs no keys.
    InstallBuiltinKeys(load.provisioning->keys);
    return load.provisioning;
}

std::unique_ptr<PlateList> ReadPlateTableFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "vorn-cli: cannot read the template table %s\n", path.c_str());
        return nullptr;
    }
    std::ostringstream text;
    text << file.rdbuf();
    auto plates = ParsePlateTable(text.str());
    if (plates->empty()) {
        std::fprintf(stderr, "vorn-cli: the template table %s holds no template\n", path.c_str());
        return nullptr;
    }
    return plates;
}

std::string LowercaseAscii(std::string text) {
    for (char& ch : text) {
        // Only A-Z change, whatever the locale: 'Q' is 16 past 'A' and becomes 'q'; bytes of UTF-8
        // letters stay as they are.
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    return text;
}

}  // namespace vorn::cli
