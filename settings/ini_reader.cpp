// The rules, as inih reads (INI_ALLOW_MULTILINE, INI_ALLOW_BOM, INI_ALLOW_INLINE_COMMENTS with
// ";", no value-less names, no stop at the first error):
// - a UTF-8 byte order mark is skipped on line 1 only; whitespace is the C locale's isspace;
// - after trimming, a line starting with ';' or '#' is a comment;
// - an indented line after a name (blank lines, comments and malformed lines between do not
//   matter, a section line does) continues it: the handler gets the name again with the whole
//   trimmed line as value, inline comments kept;
// - "[name]" starts a section, up to the first ']' (text after it is ignored), untrimmed;
// - otherwise the name ends at the first '=' or ':', trimmed; the value is trimmed and cut at a
//   ';' that follows whitespace;
// - sections and the name a continuation repeats keep at most 49 bytes (inih's fixed buffers).
#include "settings/ini_reader.h"

#include <string_view>

namespace vorn {

namespace {

constexpr size_t kMaxSectionOrName = 49;

bool IsSpace(char ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
    return text;
}

// The position of the first of `stops`, or of a ';' right after whitespace, or text.size().
size_t FindStopOrComment(std::string_view text, std::string_view stops) {
    bool afterSpace = false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (stops.find(text[i]) != std::string_view::npos) return i;
        if (afterSpace && text[i] == ';') return i;
        afterSpace = IsSpace(text[i]);
    }
    return text.size();
}

std::string Capped(std::string_view text) { return std::string(text.substr(0, kMaxSectionOrName)); }

}  // namespace

int ReadIniLines(const std::vector<std::string>& lines, const IniEntryHandler& onEntry) {
    std::string section;
    std::string previousName;
    int firstError = 0;
    auto fail = [&](int line) {
        if (firstError == 0) firstError = line;
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        const int number = static_cast<int>(i + 1);
        std::string_view line = std::string_view(lines[i]).substr(0, kIniMaxLineBytes);
        if (number == 1 && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
        const std::string_view text = Trimmed(line);
        if (text.empty() || text.front() == ';' || text.front() == '#') continue;
        // Indented: on line 1 a skipped mark counts too, but no name precedes it there.
        const bool indented = text.data() != lines[i].data();
        if (!previousName.empty() && indented) {
            if (!onEntry(section, previousName, text, number)) fail(number);
        } else if (text.front() == '[') {
            const std::string_view inside = text.substr(1);
            const size_t end = FindStopOrComment(inside, "]");
            if (end < inside.size() && inside[end] == ']') {
                section = Capped(inside.substr(0, end));
                previousName.clear();
            } else {
                fail(number);
            }
        } else {
            const size_t separator = FindStopOrComment(text, "=:");
            if (separator == text.size() || text[separator] == ';') {
                fail(number);
                continue;
            }
            const std::string name(Trimmed(text.substr(0, separator)));
            std::string_view value = text.substr(separator + 1);
            value = Trimmed(value.substr(0, FindStopOrComment(value, "")));
            previousName = Capped(name);
            if (!onEntry(section, name, value, number)) fail(number);
        }
    }
    return firstError;
}

}  // namespace vorn
