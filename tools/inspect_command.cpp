#include <cstdio>
#include <fstream>
#include <string>

#include "cli_setup.h"
#include "commands.h"
#include "protected_file.h"

namespace vorn::cli {

namespace {

bool InspectOne(const std::string& path) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) {
        std::fprintf(stderr, "%s: cannot open\n", path.c_str());
        return false;
    }
    const auto size = static_cast<long long>(file.tellg());
    if (size < static_cast<long long>(kTrailerSize)) {
        std::printf("%s\n  magic: missing (file of %lld bytes is shorter than a trailer)\n",
                    path.c_str(), size);
        return false;
    }
    std::array<uint8_t, 64> bytes{};
    file.seekg(size - static_cast<long long>(kTrailerSize));
    if (!file.read(reinterpret_cast<char*>(bytes.data()), bytes.size())) {
        std::fprintf(stderr, "%s: cannot read the trailer\n", path.c_str());
        return false;
    }
    const auto trailer = ProtectionTrailer::Parse(bytes);
    const bool valid = trailer.HasValidMagic();
    std::printf("%s\n  magic: %s\n  template value: %d\n  template number: %d\n"
                "  template code: %s\n  content length: %lld\n",
                path.c_str(), valid ? "LINUXGTK (valid)" : "invalid", trailer.templateValue,
                trailer.templateNumber, PrintableCode(trailer.templateCode).c_str(),
                size - static_cast<long long>(kTrailerSize));
    return valid;
}

}  // namespace

int RunInspect(const std::vector<std::string>& args) {
    if (args.empty()) {
        std::fputs("usage: vorn-cli inspect FILE...\n", stderr);
        return kExitUsage;
    }
    bool allValid = true;
    for (const auto& path : args) allValid = InspectOne(path) && allValid;
    return allValid ? kExitOk : kExitFailed;
}

}  // namespace vorn::cli
