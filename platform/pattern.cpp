// Shell patterns as fnmatch(3) with no flags reads them, one matcher on every system: `*` and
// `?` match any characters, a slash and a leading dot too; `[...]` takes ranges, `!` or `^`
// to negate and the classes [:alpha:] ...; a backslash makes the next character plain. `?` and
// a bracket stand for one UTF-8 character, so that "?.mp4" matches a Chinese name of one
// character; a byte that is not UTF-8 stands for itself.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/folder.h"

namespace vorn::platform {

namespace {

// The character at `at` and its length in bytes.
char32_t Decode(std::string_view text, size_t at, size_t& length) {
    const auto lead = static_cast<uint8_t>(text[at]);
    const size_t expected = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    if (expected <= 1 || at + expected > text.size()) {
        length = 1;
        return lead;
    }
    char32_t value = lead & (0x7F >> expected);
    for (size_t i = 1; i < expected; ++i) {
        const auto next = static_cast<uint8_t>(text[at + i]);
        if ((next & 0xC0) != 0x80) {
            length = 1;
            return lead;
        }
        value = (value << 6) | (next & 0x3F);
    }
    length = expected;
    return value;
}

bool InClass(std::string_view name, char32_t c) {
    if (c > 0x7F) return false;
    const auto a = static_cast<char>(c);
    const bool upper = a >= 'A' && a <= 'Z', lower = a >= 'a' && a <= 'z', digit = a >= '0' && a <= '9';
    if (name == "alpha") return upper || lower;
    if (name == "digit") return digit;
    if (name == "alnum") return upper || lower || digit;
    if (name == "upper") return upper;
    if (name == "lower") return lower;
    if (name == "xdigit") return digit || (a >= 'a' && a <= 'f') || (a >= 'A' && a <= 'F');
    if (name == "space") return a == ' ' || (a >= '\t' && a <= '\r');
    if (name == "blank") return a == ' ' || a == '\t';
    if (name == "punct") return a > ' ' && a < 0x7F && !upper && !lower && !digit;
    if (name == "print") return a >= ' ' && a < 0x7F;
    if (name == "graph") return a > ' ' && a < 0x7F;
    if (name == "cntrl") return a < ' ' || a == 0x7F;
    return false;
}

enum class Bracket { Matched, Unmatched, Unclosed, Invalid };

// Matches the bracket that opens at `at` against `c`, setting `end` past it. Unclosed: the `[`
// is a plain character. Invalid (a range or a [.x.] cut off, a [.x.] of more than one
// character): fnmatch then matches nothing.
Bracket MatchBracket(std::string_view pattern, size_t at, char32_t c, size_t& end) {
    size_t i = at + 1;
    bool negate = false;
    if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) {
        negate = true;
        ++i;
    }
    bool found = false;
    bool first = true;
    // One end of a range: a character, an escaped one, or a collating symbol [.x.] / [=x=].
    const auto Element = [&](char32_t& value) {
        if (pattern.substr(i, 2) == "[." || pattern.substr(i, 2) == "[=") {
            const std::string_view close = pattern[i + 1] == '.' ? ".]" : "=]";
            const size_t stop = pattern.find(close, i + 2);
            size_t length = 0;
            if (stop != std::string_view::npos) {
                value = stop > i + 2 ? Decode(pattern, i + 2, length) : 0;
                if (stop != i + 2 + length) return false;
                i = stop + 2;
                return true;
            }
            if (pattern[i + 1] == '.') return false;
        }
        if (pattern[i] == '\\' && i + 1 < pattern.size()) ++i;
        size_t length = 0;
        value = Decode(pattern, i, length);
        i += length;
        return true;
    };
    while (i < pattern.size()) {
        if (pattern[i] == ']' && !first) {
            end = i + 1;
            return found != negate ? Bracket::Matched : Bracket::Unmatched;
        }
        first = false;
        if (pattern.substr(i, 2) == "[:") {
            const size_t close = pattern.find(":]", i + 2);
            if (close != std::string_view::npos) {
                found |= InClass(pattern.substr(i + 2, close - i - 2), c);
                i = close + 2;
                continue;
            }
        }
        char32_t low = 0;
        if (!Element(low)) return Bracket::Invalid;
        char32_t high = low;
        if (i < pattern.size() && pattern[i] == '-' && (i + 1 >= pattern.size() || pattern[i + 1] != ']')) {
            ++i;
            if (i >= pattern.size() || !Element(high)) return Bracket::Invalid;
        }
        found |= c >= low && c <= high;
    }
    return Bracket::Unclosed;
}

}  // namespace

bool MatchesPattern(const std::string& patternText, const std::string& nameText) {
    const std::string_view pattern = patternText, name = nameText;
    size_t p = 0, n = 0;
    // Where to resume after the last star: its pattern position and the name position it took.
    size_t starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        size_t length = 0;
        const char32_t c = Decode(name, n, length);
        bool advanced = false;
        if (p < pattern.size()) {
            size_t end = 0;
            Bracket bracket = Bracket::Unclosed;
            if (pattern[p] == '*') {
                starP = ++p;
                starN = n;
                continue;
            }
            if (pattern[p] == '?') {
                ++p;
                advanced = true;
            } else if (pattern[p] == '[' && (bracket = MatchBracket(pattern, p, c, end)) != Bracket::Unclosed) {
                if (bracket == Bracket::Invalid) return false;
                if (bracket == Bracket::Matched) {
                    p = end;
                    advanced = true;
                }
            } else if (pattern[p] == '\\' && p + 1 == pattern.size()) {
                return false;  // a backslash that quotes nothing matches nothing, as fnmatch has it
            } else {
                size_t at = p;
                if (pattern[at] == '\\') ++at;
                size_t patternLength = 0;
                if (Decode(pattern, at, patternLength) == c && patternLength == length) {
                    p = at + patternLength;
                    advanced = true;
                }
            }
        }
        if (advanced) {
            n += length;
            continue;
        }
        if (starP == std::string_view::npos) return false;
        // Let the last star take one more character and try again from there.
        Decode(name, starN, length);
        starN += length;
        n = starN;
        p = starP;
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace vorn::platform
