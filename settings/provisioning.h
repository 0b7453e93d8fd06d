// The provisioning file vorn.ini: service address, list token and built-in key material,
// provisioned by the service operator. Read only, never written; nothing else reads it.
#pragma once

#include <optional>
#include <string>

#include "template_keys.h"

namespace vorn {

struct Provisioning {
    std::string serviceBaseAddress;  // scheme, host and port, no trailing slash
    std::string listCommandToken;    // 64 hexadecimal digits; a secret like the keys
    BuiltinKeys keys;
};

struct ProvisioningLoad {
    std::optional<Provisioning> provisioning;
    std::string error;  // names the file and the key, never a value
};

// Reads and checks every setting. Fails on a missing file, a missing key, or a value of the
// wrong length or not hexadecimal.
ProvisioningLoad LoadProvisioning(const std::string& path);

// vorn.ini beside the running executable, else /etc/vorn/vorn.ini; the first that exists,
// or the first candidate when neither does (so the error can name it).
std::string FindProvisioningFile();

}  // namespace vorn
