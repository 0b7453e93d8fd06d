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
    std::string error;  // names the file and the key or line, never a value
};

// Reads and checks every setting. Fails on a file that cannot be read (a folder, a device, a
// FIFO, over 1 MiB), a malformed or over-long line, a key given twice, a missing key, or a
// value of the wrong length or not hexadecimal.
ProvisioningLoad LoadProvisioning(const std::string& path);

// Loads vorn.ini from beside the running executable, else from /etc/vorn/vorn.ini. When
// neither exists the error names both places and who provides the file.
ProvisioningLoad LoadInstalledProvisioning();

}  // namespace vorn
