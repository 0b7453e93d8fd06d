// Permission templates ("authority plates") as the service hands them out, and the reader of the
// table text that the service puts inside its "DivText" element.
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <string>

namespace vorn {

struct AuthorityPlate {
    int32_t m_id = 0;
    std::string m_name;                 // UTF-8, lowercased by the parser
    std::array<char, 129> m_keyHex{};   // at most 128 hexadecimal digits, always NUL-terminated
    int32_t m_isDefault = 0;
    int32_t m_value = 0;
    std::array<char, 16> m_code{};      // first 16 bytes of the code text, zero-filled, no terminator
};

// Records in reverse table order: the table's last row is the first element.
using PlateList = std::list<AuthorityPlate>;

// Reads every complete record of the table text. Tags and content are lowercased (A-Z only);
// a record whose six cells are not all present ends the parse and is not added. Never throws
// on malformed text; numbers that do not fit in 32 bits read as 0.
std::unique_ptr<PlateList> ParsePlateTable(std::string text);

// The current template list, owned here; replaced by the portal window on each hand-over.
// Only the user-interface thread touches it.
extern std::unique_ptr<PlateList> g_plateList;

// The last plate in list order whose name equals `name` exactly; null when none does.
const AuthorityPlate* LastPlateNamed(const PlateList& plates, const std::string& name);

}  // namespace vorn
