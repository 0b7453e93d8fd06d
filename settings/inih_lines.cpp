// inih is handed one line at a time, each with its newline, so that it never cuts a line or joins
// two; lines longer than its buffer are refused before they reach it.
#include "settings/inih_lines.h"

#include <ini.h>

#include <algorithm>
#include <cstring>

namespace vorn {

static_assert(INI_MAX_LINE - 2 == kIniMaxLineBytes, "inih's line buffer is not the one the own reader follows");

namespace {

struct Feed {
    const std::vector<std::string>& lines;
    const IniEntryHandler& onEntry;
    size_t next = 0;  // lines handed out so far: the number of the line being parsed
};

char* NextLine(char* buffer, int size, void* stream) {
    auto& feed = *static_cast<Feed*>(stream);
    if (feed.next == feed.lines.size()) return nullptr;
    const std::string& line = feed.lines[feed.next++];
    const size_t length = std::min(line.size(), static_cast<size_t>(size) - 2);
    std::memcpy(buffer, line.data(), length);
    buffer[length] = '\n';
    buffer[length + 1] = '\0';
    return buffer;
}

int OnEntry(void* user, const char* section, const char* name, const char* value) {
    auto& feed = *static_cast<Feed*>(user);
    return feed.onEntry(section, name, value, static_cast<int>(feed.next)) ? 1 : 0;
}

}  // namespace

int ReadIniLinesWithInih(const std::vector<std::string>& lines, const IniEntryHandler& onEntry) {
    Feed feed{lines, onEntry};
    return ini_parse_stream(NextLine, &feed, OnEntry, &feed);
}

}  // namespace vorn
