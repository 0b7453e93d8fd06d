#include "templates/authority_plate.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

#include "templates/ascii_text.h"

namespace vorn {

std::unique_ptr<PlateList> g_plateList;

namespace {

constexpr std::string_view kRowMarker = "<tr>";
constexpr std::string_view kCellOpen = "<td>";
constexpr std::string_view kCellClose = "</td>";

// "%d" as the C runtime reads it: white space, an optional sign, then digits up to the first
// other character. No digits, or a value outside int32, reads as 0.
int32_t ScanDecimal(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsScanSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t magnitude = 0;
    bool anyDigit = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        anyDigit = true;
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > int64_t{std::numeric_limits<int32_t>::max()} + 1) return 0;
    }
    if (!anyDigit) return 0;
    const int64_t value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<int32_t>::max()) return 0;
    return static_cast<int32_t>(value);
}

template <size_t N>
void CopyPrefix(std::array<char, N>& field, std::string_view text, size_t limit) {
    field.fill(0);
    std::memcpy(field.data(), text.data(), std::min(text.size(), limit));
}

// Takes the next "<td>...</td>" cell from `rest`, leaving "</td>" at its front.
std::optional<std::string_view> TakeCell(std::string_view& rest) {
    const size_t open = rest.find(kCellOpen);
    if (open == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(open + kCellOpen.size());
    const size_t close = rest.find(kCellClose);
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view cell = rest.substr(0, close);
    rest.remove_prefix(close);
    return cell;
}

}  // namespace

std::unique_ptr<PlateList> ParsePlateTable(std::string text) {
    text = LowercaseAscii(std::move(text));
    auto plates = std::make_unique<PlateList>();
    std::string_view rest = text;
    // `rest` only ever loses its front, so it holds a row marker exactly while the text's last
    // marker lies inside it. Searching `rest` itself each time would cost quadratic time on a
    // large table whose only "<tr>" comes at the end.
    const size_t lastRowMarker = text.rfind(kRowMarker);
    auto restHasRowMarker = [&] {
        return lastRowMarker != std::string::npos &&
               lastRowMarker >= static_cast<size_t>(rest.data() - text.data());
    };
    while (restHasRowMarker()) {
        std::array<std::string_view, 6> cells;
        for (auto& cell : cells) {
            auto taken = TakeCell(rest);
            if (!taken) return plates;
            cell = *taken;
        }
        AuthorityPlate plate;
        plate.m_id = ScanDecimal(cells[0]);
        plate.m_name = std::string(cells[1]);
        CopyPrefix(plate.m_keyHex, cells[2], 128);
        plate.m_isDefault = ScanDecimal(cells[3]);
        CopyPrefix(plate.m_code, cells[4], 16);
        plate.m_value = ScanDecimal(cells[5]);
        plates->push_front(std::move(plate));
    }
    return plates;
}

const AuthorityPlate* LastPlateNamed(const PlateList& plates, const std::string& name) {
    const AuthorityPlate* found = nullptr;
    for (const auto& plate : plates) {
        if (plate.m_name == name) found = &plate;
    }
    return found;
}

}  // namespace vorn
