// The order of text by the system's own collation, for Windows, whose builds carry no ICU.
#pragma once

#include <string_view>

namespace vorn::platform {

// Compares UTF-8 `a` and `b` in the Chinese (zh-CN, pinyin) order: negative, zero or positive.
// Bytes that are not UTF-8 read as U+FFFD. Where the system cannot compare, the bytes decide.
int CompareByLocale(std::string_view a, std::string_view b);

}  // namespace vorn::platform
