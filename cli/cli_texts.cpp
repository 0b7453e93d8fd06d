// The texts are written in Chinese and marked as lupdate knows them, so that the client's
// `update_translations` keeps their English in shell/translations/vorn_en.ts beside the client's
// own; the build turns that file into kTranslationEntries. The status words are the workbench's.
#include "cli/cli_texts.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/translation_table.h"
#include "engine/fail_reasons.h"

#ifndef QT_TRANSLATE_NOOP
// Expands to the text alone, which is why each row below names its context twice: once as the
// field that English() compares, once for lupdate, which reads the source.
#define QT_TRANSLATE_NOOP(context, text) text
#endif

namespace vorn::cli {

namespace {

// A text is looked up by both fields together, so the same Chinese words may have different
// translations in two contexts.
struct Text {
    const char* context;
    const char* source;
};

// WordText uses the value of a Word as the index into this table, so the rows must stay in the
// order of that enum.
constexpr Text kWords[] = {
    {"WorkbenchTexts", QT_TRANSLATE_NOOP("WorkbenchTexts", "等待开始")},
    {"WorkbenchTexts", QT_TRANSLATE_NOOP("WorkbenchTexts", "完成")},
    {"WorkbenchTexts", QT_TRANSLATE_NOOP("WorkbenchTexts", "失败")},
    {"CliTexts", QT_TRANSLATE_NOOP("CliTexts", "跳过")},
    {"CliTexts", QT_TRANSLATE_NOOP("CliTexts", "输出文件已完整")},
    {"CliTexts", QT_TRANSLATE_NOOP("CliTexts", "源文件本身已是加密后的文件")},
    {"CliTexts", QT_TRANSLATE_NOOP("CliTexts", "源文件是文件夹，不是文件：请给出其中的文件，或用 --inputs-from 给出它们的列表")},
};

// A row per row of kFailReasons.
struct ReasonRow {
    FailReason reason;
    Text text;
};

constexpr ReasonRow kReasonTexts[] = {
    {FailReason::InputUnreadable, {"CliTexts", QT_TRANSLATE_NOOP("CliTexts", "源文件无法读取")}},
    {FailReason::InputIsOutput, {"CliTexts", QT_TRANSLATE_NOOP("CliTexts", "输出会覆盖源文件")}},
    {FailReason::ReadError, {"CliTexts", QT_TRANSLATE_NOOP("CliTexts", "读取源文件时出错")}},
    {FailReason::InputChanged, {"CliTexts", QT_TRANSLATE_NOOP("CliTexts", "读取期间源文件被改动")}},
    {FailReason::OutputFolderMissing, {"CliTexts", QT_TRANSLATE_NOOP("CliTexts", "输出文件夹不存在")}},
    {FailReason::OutputNotWritable, {"CliTexts", QT_TRANSLATE_NOOP("CliTexts", "无法写入输出文件")}},
    {FailReason::DiskFull, {"CliTexts", QT_TRANSLATE_NOOP("CliTexts", "磁盘空间不足")}},
    {FailReason::WriteError, {"CliTexts", QT_TRANSLATE_NOOP("CliTexts", "写入出错")}},
    {FailReason::NameTooLong,
     {"CliTexts", QT_TRANSLATE_NOOP("CliTexts", "输出文件名对其文件夹过长：请缩短源文件的名称")}},
    {FailReason::NameNotAllowed,
     {"CliTexts", QT_TRANSLATE_NOOP("CliTexts", "Windows 不允许此输出文件名（CON、NUL 等保留名，结尾的点或空格，或 <>:\"|?* 等字符）：请将源文件改名")}},
    {FailReason::OutputExists,
     {"CliTexts", QT_TRANSLATE_NOOP("CliTexts", "输出文件已存在，保留不动（--no-clobber）")}},
    {FailReason::TooManyOpenFiles, {"CliTexts", QT_TRANSLATE_NOOP("CliTexts", "同时打开的文件过多（ulimit -n）")}},
    {FailReason::Stopped, {"CliTexts", QT_TRANSLATE_NOOP("CliTexts", "已按要求停止")}},
    {FailReason::None, {"CliTexts", QT_TRANSLATE_NOOP("CliTexts", "加密失败")}},
};
static_assert(FollowsFailReasons(kReasonTexts));

// The row number comes from the engine's table and is used here without a search, so kReasonTexts
// must keep its rows in step with it; the assertion above guards this while compiling.
Text ReasonSource(FailReason reason) { return kReasonTexts[FailReasonRowOf(reason)].text; }

// The "vorn-cli: " before it is no text to translate: every message of every language starts so.
constexpr Text kSummary = {"CliTexts", QT_TRANSLATE_NOOP("CliTexts", "完成 %1，失败 %2，跳过 %3，未开始 %4；%5，用时 %6")};
constexpr Text kSeconds = {"CliTexts", QT_TRANSLATE_NOOP("CliTexts", "%1 秒")};
constexpr Text kMinutesSeconds = {"CliTexts", QT_TRANSLATE_NOOP("CliTexts", "%1 分钟 %2 秒")};
constexpr Text kMinutes = {"CliTexts", QT_TRANSLATE_NOOP("CliTexts", "%1 分钟")};
constexpr Text kHoursMinutes = {"CliTexts", QT_TRANSLATE_NOOP("CliTexts", "%1 小时 %2 分钟")};

// Both strings must match byte for byte. After a change to a Chinese text the old translation is
// no longer found, and null is returned until the table has the new one.
const char* English(const Text& text) {
    for (size_t i = 0; i < kTranslationEntryCount; ++i) {
        const TranslationEntry& entry = kTranslationEntries[i];
        if (std::strcmp(entry.context, text.context) == 0 && std::strcmp(entry.source, text.source) == 0) {
            return entry.translation;
        }
    }
    return nullptr;
}

const char* In(Language language, const Text& text) {
    if (language == Language::Chinese) return text.source;
    const char* english = English(text);
    // A missing translation shows the Chinese text rather than nothing; UntranslatedTexts lists
    // such cases.
    return english ? english : text.source;
}

// `pattern` with %1, %2 ... replaced by `values`.
std::string Arguments(const char* pattern, const std::vector<std::string>& values) {
    std::string text;
    for (const char* at = pattern; *at; ++at) {
        // Only the pattern is scanned, so a '%' inside a value is never replaced in turn. One
        // digit is read, which allows nine values; a number without a value stays in the text as
        // it is.
        if (at[0] == '%' && at[1] >= '1' && at[1] <= '9' && static_cast<size_t>(at[1] - '1') < values.size()) {
            text += values[static_cast<size_t>(at[1] - '1')];
            ++at;
        } else {
            text += *at;
        }
    }
    return text;
}

// 9998 -> "9,998".
std::string Grouped(int64_t number) {
    const std::string digits = std::to_string(number);
    std::string grouped;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes where the digits left are a multiple of three: in 9998 that is at i = 1,
        // with three left. The test for '-' keeps -123456 from becoming "-,123,456".
        if (i > 0 && digits[i - 1] != '-' && (digits.size() - i) % 3 == 0) grouped += ',';
        grouped += digits[i];
    }
    return grouped;
}

// Decimal units, as disks are sold: 1.2 TB, 640 MB.
std::string Bytes(int64_t bytes) {
    static const char* const units[] = {"B", "kB", "MB", "GB", "TB", "PB"};
    double value = static_cast<double>(bytes);
    size_t unit = 0;
    while (value >= 999.95 && unit + 1 < std::size(units)) value /= 1000, ++unit;
    char text[32];
    if (unit == 0) std::snprintf(text, sizeof text, "%lld B", static_cast<long long>(bytes));
    else std::snprintf(text, sizeof text, value < 99.95 ? "%.1f %s" : "%.0f %s", value, units[unit]);
    return text;
}

std::string Duration(Language language, double seconds) {
    char number[32];
    // The limits are those of rounding: 59.4 still prints as 59, while 59.5 would print as 60
    // seconds and so goes on as 1 minute 0 seconds. In the same way 9.95 is where one decimal
    // would reach 10.0.
    if (seconds < 59.5) {
        std::snprintf(number, sizeof number, seconds < 9.95 ? "%.1f" : "%.0f", seconds);
        return Arguments(In(language, kSeconds), {number});
    }
    const auto whole = static_cast<long long>(std::llround(seconds));
    // Seconds are shown below ten minutes only: 125.4 becomes 125, that is 2 minutes 5 seconds.
    if (whole < 600) return Arguments(In(language, kMinutesSeconds), {std::to_string(whole / 60), std::to_string(whole % 60)});
    // Rounded to the nearest minute before hours are split off, so the minutes never show as 60:
    // 3,569 seconds give 59 minutes, 3,570 give 60 and so 1 hour 0 minutes.
    const long long minutes = (whole + 30) / 60;
    if (minutes < 60) return Arguments(In(language, kMinutes), {std::to_string(minutes)});
    return Arguments(In(language, kHoursMinutes), {Grouped(minutes / 60), std::to_string(minutes % 60)});
}

bool SaysEnglish(const std::string& locale) {
    if (locale.rfind("en", 0) != 0) return false;
    // The character after "en" must end the language code, so a longer code such as "enm" is not
    // English. The size is tested first because "en" alone has no third character.
    return locale.size() == 2 || locale[2] == '_' || locale[2] == '.' || locale[2] == '@' || locale[2] == '-';
}

}  // namespace

Language LanguageFromEnvironment(const std::function<std::string(const char* name)>& variable) {
    // LANGUAGE is a list of preferences ("en_GB:de"); the first one counts.
    const std::string preferred = variable("LANGUAGE");
    const std::string first = preferred.substr(0, preferred.find(':'));
    // Once the first entry is not empty it decides alone: "de:en" gives Chinese, and LC_ALL is not
    // asked. An empty one, as in ":en", falls through to the locale variables.
    if (!first.empty()) return SaysEnglish(first) ? Language::English : Language::Chinese;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const std::string locale = variable(name);
        // The first variable that is set ends the search, whatever it says: LC_ALL=C with
        // LANG=en_US.UTF-8 gives Chinese.
        if (!locale.empty()) return SaysEnglish(locale) ? Language::English : Language::Chinese;
    }
    return Language::Chinese;
}

Language LanguageFromEnvironment() {
    return LanguageFromEnvironment([](const char* name) {
        const char* value = std::getenv(name);
        // getenv returns null for an unset variable, and a std::string must not be made from null.
        return std::string(value ? value : "");
    });
}

const char* WordText(Language language, Word word) { return In(language, kWords[static_cast<size_t>(word)]); }

const char* ReasonText(Language language, FailReason reason) { return In(language, ReasonSource(reason)); }

std::string SummaryText(Language language, int done, int failed, int skipped, int notStarted, int64_t bytes,
                        double seconds) {
    // The order of the values is the meaning of %1 to %6 in kSummary. A translation may move the
    // numbers about, but a change of order here needs every pattern changed.
    return "vorn-cli: " + Arguments(In(language, kSummary), {Grouped(done), Grouped(failed), Grouped(skipped),
                                                             Grouped(notStarted), Bytes(bytes), Duration(language, seconds)});
}

std::vector<std::string> UntranslatedTexts() {
    std::vector<Text> texts(std::begin(kWords), std::end(kWords));
    for (const ReasonRow& row : kReasonTexts) texts.push_back(row.text);
    // The two tables are taken in whole, but these single texts are listed by hand: a new one must
    // be added here or its missing translation goes unreported.
    texts.insert(texts.end(), {kSummary, kSeconds, kMinutesSeconds, kMinutes, kHoursMinutes});
    std::vector<std::string> missing;
    for (const Text& text : texts) {
        if (!English(text)) missing.push_back(std::string(text.context) + ": " + text.source);
    }
    return missing;
}

}  // namespace vorn::cli
