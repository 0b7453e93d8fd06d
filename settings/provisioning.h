// The provisioning file vorn.ini: service address, list token and built-in key material,
// provisioned by the service operator. Read only, never written; nothing else reads it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/template_keys.h"

namespace vorn {

struct Provisioning {
    std::string serviceBaseAddress;  // scheme, host and port, no trailing slash
    std::string listCommandToken;    // 64 hexadecimal digits; a secret like the keys
    // `[service] ServiceCertificateSha256`, optional: the SHA-256 of the service's own (leaf)
    // certificate, for a service whose certificate authority the system does not trust.
    std::optional<std::array<uint8_t, 32>> serviceCertificateSha256;
    BuiltinKeys keys;
    // `[client] RememberOutputFolder`, optional, "yes" or "no" (the default): whether the
    // workbench keeps its output folder from one run to the next.
    bool rememberOutputFolder = false;
};

// What was wrong, in parts, for a message in the user's language; `ProvisioningLoad::error`
// says the same in English.
struct ProvisioningProblem {
    enum Kind {
        None,
        NoFile,          // neither place holds a file: `path` and `otherPath` are the two places
        Unreadable,      // `path` cannot be read: see `unreadable`
        NulByte,         // line `line` holds a NUL byte
        LineTooLong,     // line `line` is longer than a setting can be
        Indented,        // line `line` is indented, continuing `setting`
        GivenTwice,      // `setting` is given a second time on line `line`
        Malformed,       // line `line` is not a setting, a section or a comment
        Missing,         // `setting` is missing
        NotHex64,        // `setting` is not 64 hexadecimal digits
        NotAddress,      // `setting` is not an http:// or https:// address without a trailing slash
        NotYesNo,        // `setting` is neither "yes" nor "no"
    };
    enum ReadFailure { Folder, NotRegular, TooLarge, SystemError };
    Kind kind = None;
    std::string path;
    std::string otherPath;
    int line = 0;
    std::string setting;       // "[section] Name"
    ReadFailure unreadable = SystemError;
    int systemError = 0;       // errno, for SystemError
};

struct ProvisioningLoad {
    std::optional<Provisioning> provisioning;
    std::string error;  // names the file and the key or line, never a value
    ProvisioningProblem problem;
};

// Reads and checks every setting. Fails on a file that cannot be read (a folder, a device, a
// FIFO, over 1 MiB), a malformed or over-long line, a key given twice, a missing key, or a
// value of the wrong length or not hexadecimal, or a switch neither "yes" nor "no". Only
// ServiceCertificateSha256 and RememberOutputFolder may be left out.
ProvisioningLoad LoadProvisioning(const std::string& path);

// Loads vorn.ini from beside the running executable, else from /etc/vorn/vorn.ini. When
// neither exists the error names both places and who provides the file.
ProvisioningLoad LoadInstalledProvisioning();

}  // namespace vorn
