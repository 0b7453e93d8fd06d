// Byte-wise text helpers for the ASCII parts of the template table, the key texts and the command
// line, whatever the locale.
#pragma once

#include <string>

namespace vorn {

// White space as the C runtime's scanf skips it in the "C" locale.
inline bool IsScanSpace(char ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

// A-Z to a-z; every other byte (UTF-8 included) as it is.
inline std::string LowercaseAscii(std::string text) {
    for (char& ch : text) {
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    return text;
}

}  // namespace vorn
