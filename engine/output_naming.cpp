#include "engine/output_naming.h"

#include <initializer_list>

#include "platform/path_text.h"

namespace vorn {

namespace {

std::string WithMarker(const std::string& sourcePath, const std::string& outputFolder,
                       const std::string& beforeMarker) {
    const std::string name = FileNameOf(sourcePath);
    std::string folder;
    if (outputFolder.empty()) {
        folder = sourcePath.substr(0, sourcePath.size() - name.size());
    } else {
        folder = outputFolder;
        // A name joins its folder with the separator the folder uses (a backslash as a Windows
        // user writes it), else a slash.
        const size_t last = platform::LastPathSeparator(folder);
        if (last != folder.size() - 1) folder += last == std::string::npos ? '/' : folder[last];
    }
    const size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : name.substr(dot);
    return folder + stem + beforeMarker + std::string(kOutputMarker) + extension;
}

}  // namespace

std::string FileNameOf(const std::string& path) {
    const size_t slash = platform::LastPathSeparator(path);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string& path) {
    const size_t slash = platform::LastPathSeparator(path);
    if (slash == std::string::npos) return ".";
    // A root keeps its separator: "/", and a drive's "C:\\" (bare "C:" is that drive's current folder).
    const bool root = slash == 0 || (platform::kBackslashSeparates && path[slash - 1] == ':');
    return root ? path.substr(0, slash + 1) : path.substr(0, slash);
}

std::string MakeOutputPath(const std::string& sourcePath, const std::string& outputFolder) {
    return WithMarker(sourcePath, outputFolder, "");
}

std::string NumberedOutputPath(const std::string& sourcePath, const std::string& outputFolder, int number) {
    return WithMarker(sourcePath, outputFolder, " (" + std::to_string(number) + ")");
}

std::string DistinctOutputPath(const std::string& sourcePath, const std::string& outputFolder,
                               const std::function<bool(const std::string&)>& isTaken) {
    std::string candidate = MakeOutputPath(sourcePath, outputFolder);
    for (int n = 2; isTaken(candidate); ++n) {
        candidate = NumberedOutputPath(sourcePath, outputFolder, n);
    }
    return candidate;
}

}  // namespace vorn

namespace vorn {

namespace {

// The code point at `text[at]` and its length in bytes; a byte that does not start valid UTF-8
// is returned alone, with length 0.
char32_t DecodeUtf8(std::string_view text, size_t at, size_t& length) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 0 || at + length > text.size()) {
        length = 0;
        return lead;
    }
    char32_t point = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            length = 0;
            return lead;
        }
        point = (point << 6) | (byte(at + i) & 0x3F);
    }
    return point;
}

void AppendUtf8(std::string& out, char32_t point) {
    if (point < 0x80) {
        out += static_cast<char>(point);
    } else if (point < 0x800) {
        out += static_cast<char>(0xC0 | (point >> 6));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += static_cast<char>(0xE0 | (point >> 12));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (point >> 18));
        out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
}

// In blocks where upper and lower case alternate, each lower case letter follows its upper case.
char32_t UpperOfPair(char32_t c, bool upperIsEven) { return (c % 2 == 0) == upperIsEven ? c : c - 1; }

char32_t UpperCase(char32_t c) {
    if (c >= 'a' && c <= 'z') return c - 0x20;
    if (c < 0xB5) return c;
    if (c == 0xB5) return 0x39C;                                             // micro sign
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
    if (c == 0xFF) return 0x178;
    if (c >= 0x100 && c <= 0x137 && c != 0x130) return c == 0x131 ? 'I' : UpperOfPair(c, true);
    if (c >= 0x139 && c <= 0x148) return UpperOfPair(c, false);
    if (c >= 0x14A && c <= 0x177) return UpperOfPair(c, true);
    if (c >= 0x179 && c <= 0x17E) return UpperOfPair(c, false);
    if (c == 0x17F) return 'S';                                              // long s
    if (c == 0x3AC) return 0x386;
    if (c >= 0x3AD && c <= 0x3AF) return c - 0x25;
    if (c == 0x3C2) return 0x3A3;                                            // final sigma
    if (c >= 0x3B1 && c <= 0x3CB) return c - 0x20;
    if (c == 0x3CC) return 0x38C;
    if (c == 0x3CD || c == 0x3CE) return c - 0x3F;
    if (c >= 0x430 && c <= 0x44F) return c - 0x20;
    if (c >= 0x450 && c <= 0x45F) return c - 0x50;
    if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x52F)) {
        return UpperOfPair(c, true);
    }
    if (c >= 0x4C1 && c <= 0x4CE) return UpperOfPair(c, false);
    if (c == 0x4CF) return 0x4C0;
    if ((c >= 0x1E00 && c <= 0x1E95) || (c >= 0x1EA0 && c <= 0x1EFF)) return UpperOfPair(c, true);
    if (c >= 0xFF41 && c <= 0xFF5A) return c - 0x20;                         // fullwidth Latin
    return c;
}

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c; }

bool IsDeviceName(std::string_view base) {
    std::string upper;
    for (char c : base) upper += AsciiUpper(c);
    for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
        if (upper == device) return true;
    }
    if (upper.size() < 4 || (!upper.starts_with("COM") && !upper.starts_with("LPT"))) return false;
    const std::string_view digit = std::string_view(upper).substr(3);
    // The superscript digits 1, 2 and 3 name ports too.
    return (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') || digit == "\xC2\xB9" ||
           digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

}  // namespace

std::string NameKey(std::string_view path, bool ignoreCase) {
    if (!ignoreCase) return std::string(path);
    std::string key;
    key.reserve(path.size());
    for (size_t at = 0; at < path.size();) {
        size_t length = 0;
        const char32_t point = DecodeUtf8(path, at, length);
        if (length == 0) {
            key += path[at++];
            continue;
        }
        AppendUtf8(key, UpperCase(point));
        at += length;
    }
    return key;
}

NameRefusal OutputNameRefusal(std::string_view path, bool windows) {
    if (!windows) return NameRefusal::None;
    const size_t separator = path.find_last_of("/\\");
    const std::string_view name = separator == std::string_view::npos ? path : path.substr(separator + 1);
    for (char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || std::string_view("<>:\"|?*").find(c) != std::string_view::npos) {
            return NameRefusal::ForbiddenCharacter;
        }
    }
    if (!name.empty() && (name.back() == '.' || name.back() == ' ')) return NameRefusal::EndsInDotOrSpace;
    // Windows takes "NUL.mp4" and "NUL .mp4" for the device too: the name before its first dot,
    // trailing spaces dropped.
    std::string_view base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    return IsDeviceName(base) ? NameRefusal::DeviceName : NameRefusal::None;
}

}  // namespace vorn
