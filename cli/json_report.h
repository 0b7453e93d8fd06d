// The `--json` lines of `vorn-cli protect`: one object per file, then a summary object, each on
// one line of standard output.
#pragma once

#include <cstdint>
#include <string>

namespace vorn::cli {

struct FileReport {
    std::string input;
    std::string output;      // empty: none (null), for an input that is not protected again
    const char* status;      // "done", "failed", "skipped" or "stopped"
    const char* reason;      // a fixed code such as "disk-full"; null for "done"
    const char* reasonText;  // null for "done"
    int64_t bytes;           // input bytes protected by this run
    double seconds;
};

struct SummaryReport {
    int files = 0;
    int done = 0;
    int failed = 0;
    int skipped = 0;
    int stopped = 0;
    int64_t bytes = 0;
    double seconds = 0;
    int exitCode = 0;
    std::string run;  // the RunHeader's name of this run, or empty
};

// File names are bytes, JSON text is Unicode: a path that is not valid UTF-8 is given with each
// invalid byte as U+FFFD in "input"/"output", and exactly, as hexadecimal bytes, in
// "input_hex"/"output_hex", present only then.
std::string FileReportLine(const FileReport& report);
// A folder `watch` cannot read ("unreadable", with the code "folder-unreadable" and the system's
// reason), or can read again ("readable", reason null): {"folder":...,"status":...,"reason":...,
// "reason_text":...}.
std::string FolderReportLine(const std::string& folder, const char* status, const char* reason,
                             const char* reasonText);
std::string SummaryReportLine(const SummaryReport& summary);

}  // namespace vorn::cli
