// The stand-in service's accounts and templates, read once at start-up from its data file.
//
//   [template 1001]            [account demo]
//   Name=Standard              Salt=<32 hexadecimal digits>
//   ContentKey=<64 hex>        Hash=<64 hexadecimal digits>
//   Default=1                  Iterations=100000
//   Code=<16 characters>       Templates=1001,6000,1002
//   Value=1
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "devservice/password.h"
#include "engine/cipher/block_cipher.h"

namespace vorn::devservice {

struct TemplateRecord {
    int32_t number = 0;
    std::string name;
    Key256 contentKey{};
    bool isDefault = false;
    std::string code;     // 16 characters
    int32_t value = 0;
    std::string keyText;  // 128 hexadecimal digits, built from contentKey
};

struct Account {
    std::string userName;
    PasswordHash password;
    std::vector<int32_t> templates;  // numbers, in the order the list shows them
};

struct ServiceData {
    std::vector<Account> accounts;
    std::vector<TemplateRecord> templates;

    const Account* FindAccount(const std::string& userName) const;
    const TemplateRecord* FindTemplate(int32_t number) const;
};

struct ServiceDataLoad {
    std::optional<ServiceData> data;
    std::string error;  // names the file and the section, never a key or hash
};

// Reads and checks the data file and builds every template's key text with the built-in keys
// installed now. Fails on a malformed entry, an account naming an unknown template, or a
// content key that cannot travel as key text under the installed mask table.
ServiceDataLoad LoadServiceData(const std::string& path);

}  // namespace vorn::devservice
