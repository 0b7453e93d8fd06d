/*
 * Builds the report lines for files, folders and the summary as JSON objects whose keys keep the
 * order they are added in. Paths go in through AddPath, which adds an exact hexadecimal copy when
 * the bytes are not UTF-8, and each object leaves through Line as text without a trailing newline.
 * The functions share no state and print nothing.
 */
#include "cli/json_report.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "engine/hex_text.h"

namespace vorn::cli {

namespace {

using Json = nlohmann::ordered_json;

// dump() with its default strict error handler throws type_error on invalid UTF-8, so the library
// that writes the line also decides what counts as valid.
bool IsUtf8(const std::string& text) {
    try {
        (void)Json(text).dump();
        return true;
    } catch (const Json::type_error&) {
        return false;
    }
}

void AddPath(Json& object, const char* key, const std::string& path) {
    object[key] = path;
    if (!IsUtf8(path)) {
        object[std::string(key) + "_hex"] =
            ToHexText({reinterpret_cast<const uint8_t*>(path.data()), path.size()});
    }
}

Json OrNull(const char* text) { return text ? Json(text) : Json(nullptr); }

// To the millisecond: a smaller number would be written with an exponent (1.3e-05), which a
// script that reads the line as text does not expect; 0.001 and above never are.
Json Seconds(double seconds) { return std::round(seconds * 1000) / 1000; }

// Indent -1 keeps the object on one line, and a newline inside a path is written as an escape. The
// replace handler is needed because AddPath stores the raw bytes: a strict dump would throw on
// them.
std::string Line(const Json& object) {
    return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::string FileReportLine(const FileReport& report) {
    Json object = Json::object();
    AddPath(object, "input", report.input);
    if (report.output.empty()) object["output"] = nullptr;
    else AddPath(object, "output", report.output);
    object["status"] = report.status;
    object["reason"] = OrNull(report.reason);
    object["reason_text"] = OrNull(report.reasonText);
    object["bytes"] = report.bytes;
    object["seconds"] = Seconds(report.seconds);
    return Line(object);
}

std::string FolderReportLine(const std::string& folder, const char* status, const char* reason,
                             const char* reasonText) {
    Json object = Json::object();
    AddPath(object, "folder", folder);
    object["status"] = status;
    object["reason"] = OrNull(reason);
    object["reason_text"] = OrNull(reasonText);
    return Line(object);
}

std::string SummaryReportLine(const SummaryReport& summary) {
    Json object = {{"summary", true},          {"files", summary.files},   {"done", summary.done},
                   {"failed", summary.failed}, {"skipped", summary.skipped}, {"stopped", summary.stopped},
                   {"bytes", summary.bytes},   {"seconds", Seconds(summary.seconds)}, {"exit_code", summary.exitCode}};
    if (!summary.run.empty()) object["run"] = summary.run;
    return Line(object);
}

}  // namespace vorn::cli
