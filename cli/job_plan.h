// Which output each input of `vorn-cli protect` is written to.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cli/shard.h"
#include "engine/batch_worker.h"
#include "engine/output_naming.h"

namespace vorn::cli {

// What becomes of a file that holds an output path before the run: Replaced (the plan ignores it;
// --no-clobber then fails the job), or PassedBy unless it is the input's own earlier output
// (output_owner.h): the output takes the next numbered name.
enum class ExistingFiles { Replaced, PassedBy };

// One waiting job per distinct input (the same file named twice, also through a link or under
// another hard-linked name, is one job), in order. Each output is MakeOutputPath's name in
// `outputFolder` (or beside the input), with " (2)", " (3)" ... before the marker when that path
// names an input or an earlier output, or, with PassedBy, holds a file that is not this input's
// own earlier output.
// Time grows about linearly with the number of inputs, also when all share one name.
// With `ignoreCase` (Windows' file systems) paths that differ only in case name one file.
std::vector<FileTableItem> PlanJobs(const std::vector<std::string>& inputs, const std::string& outputFolder,
                                    bool ignoreCase = kWindowsNames, ExistingFiles existing = ExistingFiles::Replaced);

// The jobs of the inputs at `shard`'s places, named as PlanJobs names the inputs of the whole list
// for which `takesPart(place)` holds: the shards of a list never give two files one output. A job
// is in the shard of its file's first place. `takesPart` is asked for every place of the shard and
// for another place only where its answer could change a name, so that a shard does not open the
// whole list's files.
std::vector<FileTableItem> PlanShardJobs(const std::vector<std::string>& inputs, const std::string& outputFolder,
                                         Shard shard, const std::function<bool(size_t place)>& takesPart,
                                         bool ignoreCase = kWindowsNames,
                                         ExistingFiles existing = ExistingFiles::Replaced);

}  // namespace vorn::cli
