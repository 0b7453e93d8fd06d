// Which output each input of `vorn-cli protect` is written to.
#pragma once

#include <string>
#include <vector>

#include "engine/batch_worker.h"

namespace vorn::cli {

// One waiting job per distinct input (the same file named twice, also through a link, is one
// job), in order. Each output is MakeOutputPath's name in `outputFolder` (or beside the input),
// with " (2)", " (3)" ... before the marker when that path names an input or an earlier output.
// Time grows about linearly with the number of inputs, also when all share one name.
std::vector<FileTableItem> PlanJobs(const std::vector<std::string>& inputs, const std::string& outputFolder);

}  // namespace vorn::cli
