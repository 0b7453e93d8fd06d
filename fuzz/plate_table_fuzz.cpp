// Any text as the service's template table: the parse must end, never touch memory it does not
// own, and keep every record within its fields' limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "collation/plate_order.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    const auto plates = vorn::ParsePlateTable(text);

    size_t cellOpens = 0;
    for (char& ch : text) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    for (size_t at = text.find("<td>"); at != std::string::npos; at = text.find("<td>", at + 4)) ++cellOpens;
    if (plates->size() * 6 > cellOpens) std::abort();

    for (const auto& plate : *plates) {
        if (plate.m_keyHex[128] != 0) std::abort();
        if (plate.m_name.size() > size) std::abort();
        for (char ch : plate.m_name) {
            if (ch >= 'A' && ch <= 'Z') std::abort();
        }
    }
    if (const auto* chosen = vorn::DefaultPlate(*plates)) {
        if (vorn::LastPlateNamed(*plates, chosen->m_name) == nullptr) std::abort();
    }
    return 0;
}
