/*
 * Loads the service's templates and accounts from an INI file and looks them up by number or name.
 * The parser hands its entries to CollectEntry, which gathers them into sections; LoadServiceData
 * then reads the templates in a first pass and the accounts in a second, since accounts refer to
 * templates. Both passes share one problem text: the first message stays, ends the reading and
 * becomes the load's error, so a caller gets either complete data or none.
 */
#include "devservice/service_data.h"

#include <ini.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <set>

#include "engine/hex_text.h"
#include "engine/template_keys.h"

namespace vorn::devservice {

namespace {

// Entries that stand before the first header have an empty title, which LoadServiceData refuses as
// an unknown kind of section.
struct Section {
    std::string title;
    std::map<std::string, std::string> entries;
    std::string duplicate;  // first key given twice, if any
};

struct Reader {
    std::vector<Section> sections;
};

int CollectEntry(void* user, const char* section, const char* name, const char* value) {
    auto& sections = static_cast<Reader*>(user)->sections;
    // A new section begins when the title differs from the previous one. Two neighbouring sections
    // with the same header therefore merge, and their repeated keys are reported as duplicates;
    // when other sections lie between them they stay apart, and FindTemplate or FindAccount
    // catches the second.
    if (sections.empty() || sections.back().title != section) sections.push_back({section, {}, {}});
    Section& current = sections.back();
    // emplace keeps the first value when a key is repeated, and only the first repeated key is
    // remembered for the message.
    if (!current.entries.emplace(name, value).second && current.duplicate.empty()) {
        current.duplicate = name;
    }
    // The parser takes a non-zero result as success; 0 would mark the line as malformed.
    return 1;
}

// Accepts a minus sign but no plus sign, spaces or trailing text, and refuses values outside 32
// bits, such as 3000000000. "12a" fails too, though it leaves 12 in `out`.
bool ParseInt32(const std::string& text, int32_t& out) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, out);
    return error == std::errc() && stop == end && !text.empty();
}

bool IsPrintableText(const std::string& text, size_t maxBytes) {
    if (text.empty() || text.size() > maxBytes) return false;
    // The bytes are taken as unsigned so that UTF-8 text passes: as signed values, those from 0x80
    // up would be negative and count as control characters. The limit is in bytes, so 100 allows
    // 33 characters of three bytes each.
    for (unsigned char ch : text) {
        if (ch < 0x20 || ch == 0x7f) return false;
    }
    return true;
}

bool IsCode(const std::string& text) {
    if (text.size() != 16) return false;
    for (char ch : text) {
        const bool ok = (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || ch == '-' || ch == '_';
        if (!ok) return false;
    }
    return true;
}

bool IsUserName(const std::string& text) {
    if (text.empty() || text.size() > 64) return false;
    for (unsigned char ch : text) {
        // Unlike in IsPrintableText, the space is refused as well.
        if (ch <= 0x20 || ch == 0x7f) return false;
    }
    return true;
}

// Checks one section's entries: every required key present, no other key, none repeated.
class SectionCheck {
public:
    SectionCheck(const std::string& path, const Section& section, std::string& problem)
        : m_prefix(path + ": [" + section.title + "] "), m_section(section), m_problem(problem) {
        // Checked first, so a repeated key is reported ahead of a missing or invalid one.
        if (!section.duplicate.empty()) Fail(section.duplicate + " is given twice");
    }

    // The value of `name`, or empty after recording a problem.
    std::string Take(const std::string& name) {
        // Each key asked for counts as known, so RejectUnknownKeys has to be called after the last
        // Take.
        m_known.insert(name);
        const auto found = m_section.entries.find(name);
        if (found == m_section.entries.end()) {
            Fail(name + " is missing");
            return {};
        }
        return found->second;
    }

    void Fail(const std::string& message) {
        // Only the first message is kept, which lets the readers go on checking after a failure: a
        // missing Code is returned as empty text and fails IsCode too, but the report stays "Code
        // is missing".
        if (m_problem.empty()) m_problem = m_prefix + message;
    }

    void RejectUnknownKeys() {
        for (const auto& [name, value] : m_section.entries) {
            if (!m_known.count(name)) Fail("unknown key " + name);
        }
    }

private:
    std::string m_prefix;
    const Section& m_section;
    std::string& m_problem;
    std::set<std::string> m_known;
};

void ReadTemplate(const std::string& path, const Section& section, const std::string& label,
                  ServiceData& data, std::string& problem) {
    SectionCheck check(path, section, problem);
    TemplateRecord record;
    record.name = check.Take("Name");
    std::string keyHex = check.Take("ContentKey");
    const std::string isDefault = check.Take("Default");
    record.code = check.Take("Code");
    const std::string value = check.Take("Value");
    check.RejectUnknownKeys();

    if (!ParseInt32(label, record.number)) check.Fail("the template number must be an integer");
    // The record is not in the list yet, so a match here can only be an earlier section.
    if (data.FindTemplate(record.number)) check.Fail("the template number is used twice");
    if (!IsPrintableText(record.name, 100)) {
        check.Fail("Name must be 1 to 100 bytes without control characters");
    }
    auto keyBytes = ParseHexText(keyHex);
    if (!keyBytes || keyBytes->size() != record.contentKey.size()) {
        check.Fail("ContentKey must be 64 hexadecimal digits");
    } else {
        std::copy(keyBytes->begin(), keyBytes->end(), record.contentKey.begin());
    }
    // The decoded key and its hexadecimal text are overwritten once the record has its copy; the
    // text still held by the reader is wiped at the end of LoadServiceData.
    if (keyBytes) SecureWipe(keyBytes->data(), keyBytes->size());
    SecureWipe(keyHex.data(), keyHex.size());
    if (isDefault != "0" && isDefault != "1") check.Fail("Default must be 0 or 1");
    record.isDefault = isDefault == "1";
    if (!IsCode(record.code)) {
        // The client lowercases the code, so upper-case letters would not survive the trip.
        check.Fail("Code must be 16 characters: lower-case letters, digits, '-' or '_'");
    }
    if (!ParseInt32(value, record.value)) check.Fail("Value must be an integer");
    // Key text is made only from a key and a number that passed every check above.
    if (!problem.empty()) return;

    record.keyText = MakeTemplateKeyText(record.contentKey, record.number);
    // Empty key text means that this key and number cannot be encoded. Refusing it here stops the
    // load, so no list page is ever built with an empty key cell from this file.
    if (record.keyText.empty()) {
        check.Fail("the content key of template " + label + " (" + record.name +
                   ") cannot travel as key text under the installed TemplateMaskTable; "
                   "choose another content key");
        return;
    }
    data.templates.push_back(std::move(record));
}

void ReadAccount(const std::string& path, const Section& section, const std::string& label,
                 ServiceData& data, std::string& problem) {
    SectionCheck check(path, section, problem);
    const std::string salt = check.Take("Salt");
    const std::string hash = check.Take("Hash");
    const std::string iterations = check.Take("Iterations");
    const std::string list = check.Take("Templates");
    check.RejectUnknownKeys();

    Account account;
    account.userName = label;
    if (!IsUserName(label)) check.Fail("the user name must be 1 to 64 bytes without spaces");
    if (data.FindAccount(label)) check.Fail("the account is given twice");
    const auto saltBytes = ParseHexText(salt);
    // HashPassword writes 16 bytes of salt, but a hash made elsewhere may use as few as 8.
    if (!saltBytes || saltBytes->size() < 8) {
        check.Fail("Salt must be at least 16 hexadecimal digits");
    } else {
        account.password.salt = *saltBytes;
    }
    const auto hashBytes = ParseHexText(hash);
    if (!hashBytes || hashBytes->size() != account.password.hash.size()) {
        check.Fail("Hash must be 64 hexadecimal digits");
    } else {
        std::copy(hashBytes->begin(), hashBytes->end(), account.password.hash.begin());
    }
    // VerifyPassword repeats the derivation with this count on every check, so the upper limit
    // also bounds the time one sign-in can take.
    if (!ParseInt32(iterations, account.password.iterations) ||
        account.password.iterations < kMinIterations || account.password.iterations > kMaxIterations) {
        check.Fail("Iterations must be an integer from " + std::to_string(kMinIterations) +
                   " to " + std::to_string(kMaxIterations));
    }

    // An empty list is allowed: the account then sees an empty table.
    for (size_t start = 0; !list.empty() && start <= list.size();) {
        // For "7, 12" the first comma is at 1, giving "7" and a new start of 2; the next search
        // finds none, min turns npos into the length 5, the item is " 12", and start becomes 6,
        // which ends the loop. After "7," start equals the length, so one more, empty item is read
        // and refused.
        const size_t comma = std::min(list.find(',', start), list.size());
        std::string item = list.substr(start, comma - start);
        // An item of spaces alone is cleared here, as the search gives npos; in the next line npos
        // + 1 wraps to 0, which is valid for an empty string. ParseInt32 then refuses it.
        item.erase(0, item.find_first_not_of(' '));
        item.erase(item.find_last_not_of(' ') + 1);
        int32_t number = 0;
        if (!ParseInt32(item, number)) {
            check.Fail("Templates must be template numbers separated by commas");
        } else if (!data.FindTemplate(number)) {
            check.Fail("Templates names " + item + ", which has no [template " + item + "] section");
        } else {
            // Numbers keep the order of the list, and one that is given twice is stored twice.
            account.templates.push_back(number);
        }
        start = comma + 1;
    }
    if (problem.empty()) data.accounts.push_back(std::move(account));
}

}  // namespace

// The pointer refers to an element of the vector, so it holds only as long as no account is added
// or removed; FindTemplate has the same rule. The name must match byte for byte, including case.
const Account* ServiceData::FindAccount(const std::string& userName) const {
    for (const Account& account : accounts) {
        if (account.userName == userName) return &account;
    }
    return nullptr;
}

const TemplateRecord* ServiceData::FindTemplate(int32_t number) const {
    for (const TemplateRecord& record : templates) {
        if (record.number == number) return &record;
    }
    return nullptr;
}

ServiceDataLoad LoadServiceData(const std::string& path) {
    ServiceDataLoad load;
    Reader reader;
    const int parsed = ini_parse(path.c_str(), CollectEntry, &reader);
    // The parser returns -1 when the file cannot be opened, 0 on success, and a positive number
    // for the first line it could not accept.
    if (parsed == -1) {
        load.error = path + ": cannot open the data file";
        return load;
    }
    if (parsed != 0) {
        load.error = path + ": malformed line " + std::to_string(parsed);
        return load;
    }

    ServiceData data;
    std::string problem;
    // Templates first, so accounts may name templates that appear later in the file.
    for (int pass = 0; pass < 2 && problem.empty(); ++pass) {
        for (const Section& section : reader.sections) {
            // The title splits at its first space: "template 7" gives the kind "template" and the
            // label "7". Without a space the label is empty, which both readers refuse.
            const size_t space = section.title.find(' ');
            const std::string kind = section.title.substr(0, space);
            const std::string label = space == std::string::npos ? "" : section.title.substr(space + 1);
            if (kind == "template") {
                if (pass == 0) ReadTemplate(path, section, label, data, problem);
            } else if (kind == "account") {
                if (pass == 1) ReadAccount(path, section, label, data, problem);
            } else if (pass == 0 && problem.empty()) {
                problem = path + ": [" + section.title +
                          "] is neither a [template NUMBER] nor an [account NAME] section";
            }
            if (!problem.empty()) break;
        }
    }
    // The raw entries include content keys in plain hexadecimal, so they are overwritten whether
    // or not a problem was found. This has to wait until both passes are done, since they read
    // these same strings.
    for (Section& section : reader.sections) {
        for (auto& [name, value] : section.entries) SecureWipe(value.data(), value.size());
    }
    if (!problem.empty()) {
        load.error = problem;
        return load;
    }
    load.data = std::move(data);
    return load;
}

}  // namespace vorn::devservice
