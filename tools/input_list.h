// The input list of `vorn-cli protect --inputs-from`: a file of paths, as find or a scheduler
// writes it.
#pragma once

#include <string>
#include <vector>

namespace vorn::cli {

// Appends the paths of the list `path` ("-": standard input) to `inputs`: one per line, or
// NUL-separated when `nulSeparated`; empty entries are ignored, every other byte is kept.
// A FIFO is read too (a pipe, `<(find ...)`). False with `problem` set when the list cannot be
// read; `inputs` is then unchanged.
bool ReadInputList(const std::string& path, bool nulSeparated, std::vector<std::string>& inputs,
                   std::string& problem);

}  // namespace vorn::cli
