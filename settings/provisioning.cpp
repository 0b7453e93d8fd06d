#include "provisioning.h"

#include <ini.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <vector>

namespace vorn {

namespace {

using Entries = std::map<std::string, std::string>;  // "section.Name" -> value

int CollectEntry(void* user, const char* section, const char* name, const char* value) {
    (*static_cast<Entries*>(user))[std::string(section) + "." + name] = value;
    return 1;
}

bool IsHexText(const std::string& text, size_t length) {
    if (text.size() != length) return false;
    for (char ch : text) {
        if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F'))) {
            return false;
        }
    }
    return true;
}

bool IsServiceAddress(const std::string& text) {
    const bool schemeKnown = text.rfind("http://", 0) == 0 || text.rfind("https://", 0) == 0;
    return schemeKnown && text.find("://") + 3 < text.size() && text.back() != '/';
}

std::string ExecutableFolder() {
    std::vector<char> buffer(4096);
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0) return {};
    const std::string path(buffer.data(), static_cast<size_t>(length));
    return path.substr(0, path.rfind('/') + 1);
}

}  // namespace

ProvisioningLoad LoadProvisioning(const std::string& path) {
    ProvisioningLoad load;
    Entries entries;
    const int parsed = ini_parse(path.c_str(), CollectEntry, &entries);
    if (parsed == -1) {
        load.error = path + ": cannot open the provisioning file";
        return load;
    }
    if (parsed != 0) {
        load.error = path + ": malformed line " + std::to_string(parsed);
        return load;
    }

    Provisioning result;
    std::string problem;
    auto take = [&](const char* section, const char* name, auto check, const char* expected) {
        const std::string label = std::string("[") + section + "] " + name;
        const auto found = entries.find(std::string(section) + "." + name);
        if (found == entries.end()) {
            if (problem.empty()) problem = path + ": " + label + " is missing";
            return std::string();
        }
        if (!check(found->second)) {
            if (problem.empty()) problem = path + ": " + label + " must be " + expected;
            return std::string();
        }
        return found->second;
    };
    auto hex64 = [](const std::string& v) { return IsHexText(v, 64); };
    auto keyFrom = [&](const char* name, Key256& key) {
        const std::string text = take("keys", name, hex64, "64 hexadecimal digits");
        if (!text.empty()) HexToBytes(text.c_str(), key.data(), 64);
    };

    result.serviceBaseAddress = take("service", "ServiceBaseAddress", IsServiceAddress,
                                     "an http:// or https:// address without a trailing slash");
    result.listCommandToken = take("service", "ListCommandToken", hex64, "64 hexadecimal digits");
    keyFrom("StandardBuiltinKey", result.keys.standard);
    keyFrom("AlternateBuiltinKey", result.keys.alternate);
    keyFrom("TemplateMaskTable", result.keys.maskTable);

    for (auto& [name, value] : entries) SecureWipe(value.data(), value.size());
    if (!problem.empty()) {
        load.error = problem;
        return load;
    }
    load.provisioning = std::move(result);
    return load;
}

std::string FindProvisioningFile() {
    const std::string candidates[] = {ExecutableFolder() + "vorn.ini", "/etc/vorn/vorn.ini"};
    for (const auto& candidate : candidates) {
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0) return candidate;
    }
    return candidates[0];
}

}  // namespace vorn
