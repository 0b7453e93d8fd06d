// CompareStringEx with "zh-CN": pinyin is that locale's default sort, so no sort name is asked for.
#include "platform/text_order.h"

#include <windows.h>

#include <climits>
#include <string>

namespace vorn::platform {

namespace {

bool ToWide(std::string_view text, std::wstring& wide) {
    wide.clear();
    if (text.empty()) return true;
    if (text.size() > INT_MAX) return false;
    const int size = static_cast<int>(text.size());
    // Without MB_ERR_INVALID_CHARS, bytes that are not UTF-8 become U+FFFD, as in ICU.
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    if (length <= 0) return false;
    wide.resize(static_cast<size_t>(length));
    return ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length) == length;
}

int CompareBytes(std::string_view a, std::string_view b) { return a.compare(b) < 0 ? -1 : a == b ? 0 : 1; }

}  // namespace

int CompareByLocale(std::string_view a, std::string_view b) {
    std::wstring wideA, wideB;
    if (!ToWide(a, wideA) || !ToWide(b, wideB)) return CompareBytes(a, b);
    const int result = ::CompareStringEx(L"zh-CN", 0, wideA.c_str(), static_cast<int>(wideA.size()), wideB.c_str(),
                                         static_cast<int>(wideB.size()), nullptr, nullptr, 0);
    if (result == 0) return CompareBytes(a, b);
    return result - CSTR_EQUAL;
}

}  // namespace vorn::platform
