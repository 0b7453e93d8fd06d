// vorn.ini is read whole into memory (a regular file of at most 1 MiB, so a FIFO or a device
// cannot hang or exhaust the reader) and parsed one line at a time, by inih where the build has
// it and by ReadIniLines (its rules, tested against it) elsewhere. inih would cut a line at
// kIniMaxLineBytes and read the rest as a line of its own, turning the tail of a long comment
// into a setting; so comment lines reach the parser blanked, and any other line that does not
// fit is refused with its number.
#include "settings/provisioning.h"


#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

#include "engine/hex_text.h"
#include "engine/regular_file.h"
#include "platform/file_info.h"
#include "platform/process.h"
#include "settings/ini_reader.h"
#ifdef VORN_SETTINGS_WITH_INIH
#include "settings/inih_lines.h"
#endif

namespace vorn {

namespace {

// The limit is 1048576 bytes, and ReadRegularFile gets it as an argument, so it bounds the reading
// and not just the parsing.
constexpr size_t kMaxFileBytes = size_t{1} << 20;
// The newline is not counted, but a trailing '\r' is, and so is a byte order mark on the first
// line, because SplitLines measures all that lies between two '\n'.
constexpr size_t kMaxLineBytes = kIniMaxLineBytes;

using Entries = std::map<std::string, std::string>;  // "section.Name" -> value

// The file's lines as the parser receives them, and what the handler learnt about them.
struct IniReading {
    // CollectEntry looks a line up here by its number, so blanked lines stay in as empty strings.
    std::vector<std::string> lines;
    Entries entries;
    // Set by CollectEntry for the first entry it refuses; later refusals leave it alone.
    std::string problem;
    ProvisioningProblem detail;
};

// Gives 0 when the parser found no error, else the number of a failing line, counted from 1. A
// handler that returns false makes its line a failing one too.
int ParseLines(const std::vector<std::string>& lines, const IniEntryHandler& onEntry) {
#ifdef VORN_SETTINGS_WITH_INIH
    return ReadIniLinesWithInih(lines, onEntry);
#else
    return ReadIniLines(lines, onEntry);
#endif
}

// '\n' is left out because the lines tested here are already split at it.
bool IsIniSpace(char ch) {
    return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\v' || ch == '\f';
}

// Stores a setting, or refuses a name its section already has. The parser hands over an indented
// line as a further value of the key before it, so a continuation arrives as a duplicate too, and
// the first character of the line tells the two mistakes apart. After "A=1", the line "  B=2"
// comes in as A with the value "B=2".
bool CollectEntry(IniReading& reading, const std::string& section, const std::string& name,
                  std::string_view value, int lineNumber) {
    const auto [entry, added] = reading.entries.try_emplace(section + "." + name, value);
    if (added) return true;
    if (reading.problem.empty()) {
        const std::string& line = reading.lines[static_cast<size_t>(lineNumber - 1)];
        const std::string label = "[" + section + "] " + name;
        const bool indented = !line.empty() && IsIniSpace(line[0]);
        reading.problem = "line " + std::to_string(lineNumber) + ": " +
                          (indented ? "an indented line continues " + label + "; settings must not be indented"
                                    : label + " is given a second time");
        reading.detail.kind = indented ? ProvisioningProblem::Indented : ProvisioningProblem::GivenTwice;
        reading.detail.line = lineNumber;
        reading.detail.setting = label;
    }
    return false;
}

// Splits `text` into lines, blanking comments; an empty string or the problem with a line.
std::string SplitLines(const std::string& text, std::vector<std::string>& lines,
                       ProvisioningProblem& detail) {
    // A last line without '\n' ends at text.size(), and start then passes the end and stops the
    // loop. "a\nb" and "a\nb\n" both give two lines.
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        const std::string number = std::to_string(lines.size() + 1);
        // Set before the checks, so it still holds the last line's number after a split without
        // problems.
        detail.line = static_cast<int>(lines.size() + 1);
        // Tested before comments are recognised, so a NUL byte inside a comment is refused as
        // well.
        if (line.find('\0') != std::string::npos) {
            detail.kind = ProvisioningProblem::NulByte;
            return "line " + number + " holds a NUL byte";
        }
        // The mark is skipped only for this test and only on the first line; a line that is kept
        // goes to the parser with it.
        size_t first = lines.empty() && line.starts_with("\xEF\xBB\xBF") ? 3 : 0;
        while (first < line.size() && IsIniSpace(line[first])) ++first;
        if (first == line.size() || line[first] == ';' || line[first] == '#') {
            // clear() resets the length but leaves the bytes in the buffer, so the wipe has to
            // come first. The emptied line is still added below, which keeps the numbers of later
            // lines right.
            SecureWipe(line.data(), line.size());
            line.clear();
        } else if (line.size() > kMaxLineBytes) {
            detail.kind = ProvisioningProblem::LineTooLong;
            return "line " + number + " is too long to be a setting (" + std::to_string(line.size()) +
                   " bytes, at most " + std::to_string(kMaxLineBytes) + ")";
        }
        lines.push_back(std::move(line));
    }
    return {};
}

bool IsServiceAddress(const std::string& text) {
    const bool schemeKnown = text.rfind("http://", 0) == 0 || text.rfind("https://", 0) == 0;
    return schemeKnown && text.find("://") + 3 < text.size() && text.back() != '/';
}

// Reads the file into `reading.entries`; the problem, without the path, or empty.
std::string ParseFile(const std::string& path, IniReading& reading) {
    std::string text;
    std::string problem;
    int systemError = 0;
    if (!ReadRegularFile(path, kMaxFileBytes, text, problem, &systemError)) {
        ProvisioningProblem& detail = reading.detail;
        detail.kind = ProvisioningProblem::Unreadable;
        // The kind is recovered from the wording of ReadRegularFile's message, so the two must
        // change together; a text not matched here counts as a SystemError.
        detail.unreadable = problem == "a folder, not a file"    ? ProvisioningProblem::Folder
                            : problem == "not a regular file"    ? ProvisioningProblem::NotRegular
                            : problem.starts_with("larger than") ? ProvisioningProblem::TooLarge
                                                                 : ProvisioningProblem::SystemError;
        detail.systemError = systemError;
        problem = "cannot read the provisioning file: " + problem;
    } else {
        problem = SplitLines(text, reading.lines, reading.detail);
    }
    // Wiped after a failed read or split too, hence before the first return.
    SecureWipe(text.data(), text.size());
    if (!problem.empty()) return problem;
    const int parsed = ParseLines(reading.lines, [&](const std::string& section, const std::string& name,
                                                     std::string_view value, int line) {
        return CollectEntry(reading, section, name, value, line);
    });
    // A refusal by CollectEntry makes the parser's result nonzero as well, so its more exact
    // message is looked at before the general one.
    if (!reading.problem.empty()) return reading.problem;
    if (parsed != 0) {
        reading.detail.kind = ProvisioningProblem::Malformed;
        reading.detail.line = parsed;
        return "malformed line " + std::to_string(parsed);
    }
    return {};
}

}  // namespace

ProvisioningLoad LoadProvisioning(const std::string& path) {
    ProvisioningLoad load;
    IniReading reading;
    const std::string parseProblem = ParseFile(path, reading);
    // The lines are needed until parsing ends, because CollectEntry reads them; from here on only
    // the entries are used.
    for (auto& line : reading.lines) SecureWipe(line.data(), line.size());
    Entries& entries = reading.entries;

    Provisioning result;
    std::string problem = parseProblem.empty() ? "" : path + ": " + parseProblem;
    // A fresh detail when parsing went well, since SplitLines leaves a line number in
    // reading.detail that would otherwise show up with a missing or wrong setting.
    ProvisioningProblem detail = parseProblem.empty() ? ProvisioningProblem{} : reading.detail;
    // Looks up one setting and checks it. Once a problem is set, further calls give an empty
    // string at once, so the first problem stays and the order of the calls below decides which
    // one is reported. An optional setting that is absent gives an empty string without a problem.
    auto take = [&](const char* section, const char* name, auto check, const char* expected,
                    ProvisioningProblem::Kind wrong, bool optional = false) {
        if (!problem.empty()) return std::string();
        const std::string label = std::string("[") + section + "] " + name;
        const auto found = entries.find(std::string(section) + "." + name);
        if (found == entries.end()) {
            if (optional) return std::string();
            problem = path + ": " + label + " is missing";
            detail.kind = ProvisioningProblem::Missing;
            detail.setting = label;
            return std::string();
        }
        if (!check(found->second)) {
            problem = path + ": " + label + " must be " + expected;
            detail.kind = wrong;
            detail.setting = label;
            return std::string();
        }
        return found->second;
    };
    auto hex64 = [](const std::string& v) { return IsHexText(v, 64); };
    auto keyFrom = [&](const char* name, Key256& key) {
        const std::string text =
            take("keys", name, hex64, "64 hexadecimal digits", ProvisioningProblem::NotHex64);
        // Empty means that take has recorded a problem, as hex64 lets no empty text through. The
        // 64 digits fill 32 bytes.
        if (!text.empty()) HexToBytes(text.c_str(), key.data(), 64);
    };

    result.serviceBaseAddress = take("service", "ServiceBaseAddress", IsServiceAddress,
                                     "an http:// or https:// address without a trailing slash",
                                     ProvisioningProblem::NotAddress);
    result.listCommandToken = take("service", "ListCommandToken", hex64, "64 hexadecimal digits",
                                   ProvisioningProblem::NotHex64);
    const std::string pin = take("service", "ServiceCertificateSha256", hex64,
                                 "64 hexadecimal digits", ProvisioningProblem::NotHex64, true);
    // The optional gets a value only for a pin that passed its check, so an absent pin stays
    // distinct from a pin of any content.
    if (!pin.empty()) {
        result.serviceCertificateSha256.emplace();
        HexToBytes(pin.c_str(), result.serviceCertificateSha256->data(), 64);
    }
    // Exact and in lower case: "Yes" and "1" are refused. An absent switch yields "", which
    // differs from "yes" and so leaves it off.
    const auto yesNo = [](const std::string& v) { return v == "yes" || v == "no"; };
    result.rememberOutputFolder =
        take("client", "RememberOutputFolder", yesNo, "yes or no", ProvisioningProblem::NotYesNo, true) == "yes";
    keyFrom("StandardBuiltinKey", result.keys.standard);
    keyFrom("AlternateBuiltinKey", result.keys.alternate);
    keyFrom("TemplateMaskTable", result.keys.maskTable);

    // Done ahead of the check for a problem, so that the failing return gets it too.
    for (auto& [name, value] : entries) SecureWipe(value.data(), value.size());
    if (!problem.empty()) {
        load.error = problem;
        load.problem = detail;
        // ParseFile and take know only the line or the setting, so the path is filled in here for
        // both.
        load.problem.path = path;
        return load;
    }
    load.provisioning = std::move(result);
    return load;
}

// The folder and the file name are joined as they are, so the folder must end in its separator.
ProvisioningLoad LoadInstalledProvisioning() {
    const std::string candidates[] = {platform::OwnExecutableFolder() + "vorn.ini", platform::SystemSettingsPath()};
    for (const auto& candidate : candidates) {
        platform::FileInfo info;
        // Only ENOENT moves on to the next place. A file that exists but cannot be examined or is
        // faulty is reported by LoadProvisioning, not passed over for the system-wide one.
        if (platform::InfoOf(candidate, info) != ENOENT) return LoadProvisioning(candidate);
    }
    ProvisioningLoad load;
    load.error = "no provisioning file: looked for " + candidates[0] + ", then " + candidates[1] +
                 "; vorn.ini is provided by the service operator";
    load.problem.kind = ProvisioningProblem::NoFile;
    load.problem.path = candidates[0];
    load.problem.otherPath = candidates[1];
    return load;
}

}  // namespace vorn
