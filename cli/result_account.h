// What the --json lines of many `protect` runs say together: each input's last line, and each
// run's header and whether its summary object came, from which the inputs that no finished run
// accounts for are found.
#pragma once

#include <istream>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "cli/run_header.h"

namespace vorn::cli {

// An input's last line, kept as text: a parsed object costs several times the line's size, and a
// library's results may hold a million inputs.
struct LastLine {
    std::string text;
    std::string status;
};

struct RunSeen {
    RunHeader header;
    std::string where;  // "FILE:LINE" of its header
    std::string text;   // the header line as read
    bool closed = false;
};

struct ResultAccount {
    std::unordered_map<std::string, LastLine> last;  // input's exact bytes -> its last line
    std::vector<const std::string*> order;           // inputs in the order first seen (keys of `last`)
    std::vector<RunSeen> runs;                       // by their headers, in the order read
    std::unordered_map<std::string, size_t> runByName;
    int unnamedRuns = 0;  // summary objects that close no header read (results of older versions)
    long long bytes = 0;  // protected by all the runs together
    int badLines = 0;
};

// Adds the lines of `stream` (named `name` in messages) to `account`. A line that is no header,
// result or summary object of protect --json is named on standard error and counted in
// badLines. False when the stream cannot be read.
bool ReadResults(std::istream& stream, const std::string& name, ResultAccount& account);

// The list the account is asked about: its paths, in order.
struct GivenList {
    std::vector<std::string> paths;
    std::string fingerprint;  // ListFingerprint(paths)
};

struct MissingShard {
    std::string list;
    Shard shard;
};

struct AccountGaps {
    std::vector<const RunSeen*> endedEarly;  // no summary object, and no finished run took its place
    std::vector<MissingShard> missingShards;  // no run at all, and no finished run took its place
    size_t inNoFinishedRun = 0;               // places of the lists that no finished run took
    std::vector<std::string> unreported;      // with a list: its paths no line names, so taken
    size_t lists = 0;                         // lists named by run headers
};

// Without `list`, every list that the runs name must be taken whole by its finished runs (a run
// is finished when its summary object came); with it, only that list, where an input that a line
// names is accounted for too, and those that none names are `unreported`.
AccountGaps FindGaps(const ResultAccount& account, const GivenList* list);

}  // namespace vorn::cli
