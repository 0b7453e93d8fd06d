// Paths are UTF-8 text throughout Vorn. std::filesystem takes a narrow string in the system's
// code page on Windows, so paths cross into it only through these two.
#pragma once

#include <filesystem>
#include <string>

namespace vorn::platform {

// The characters that separate a path's names: Windows takes the backslash as well as the slash.
#ifdef _WIN32
inline constexpr const char* kPathSeparators = "/\\";
#else
inline constexpr const char* kPathSeparators = "/";
#endif

inline std::filesystem::path ToPath(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string ToText(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace vorn::platform
