// Paths are UTF-8 text throughout Vorn. std::filesystem takes a narrow string in the system's
// code page on Windows, so paths cross into it only through these two.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vorn::platform {

// The characters that separate a path's names: Windows takes the backslash as well as the slash.
#ifdef _WIN32
inline constexpr bool kBackslashSeparates = true;
#else
inline constexpr bool kBackslashSeparates = false;
#endif

inline bool IsPathSeparator(char c) { return c == '/' || (kBackslashSeparates && c == '\\'); }

// The place of the last separator in `path`, or npos. (A loop, not find_last_of, which asks
// memchr about every character: planning names for many files spent measurable time there.)
inline size_t LastPathSeparator(std::string_view path) {
    for (size_t at = path.size(); at-- > 0;) {
        if (IsPathSeparator(path[at])) return at;
    }
    return std::string_view::npos;
}

inline std::filesystem::path ToPath(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string ToText(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace vorn::platform
