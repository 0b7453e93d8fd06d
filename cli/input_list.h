// The input list of `vorn-cli protect --inputs-from`: a file of paths, as find or a scheduler
// writes it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vorn::cli {

// What all the lists of one run may hold together, so that an endless list (/dev/zero, `yes`)
// ends in an error instead of exhausting memory or running forever.
struct ListBudget {
    size_t bytes = size_t{256} << 20;  // bytes read from the lists, separators and empty entries included
    size_t paths = 1'000'000;          // paths taken from the lists
};

// Appends the paths of the list `path` ("-": standard input) to `inputs`, read as a stream: one
// per line, or NUL-separated when `nulSeparated`; a leading UTF-8 byte-order mark of a line list
// is dropped, empty entries are ignored, on Windows a CR that ends a line is dropped (CR LF),
// every other byte is kept. A FIFO is read too (a pipe, `<(find ...)`). Fails, with `problem`
// naming the list (and the line or entry where it applies) and `inputs` unchanged, when the list
// cannot be read, a line list holds a NUL byte (a list made for -0), a path is longer than the
// system's path limit, or `budget` runs out; what was read is taken from `budget`.
bool ReadInputList(const std::string& path, bool nulSeparated, ListBudget& budget,
                   std::vector<std::string>& inputs, std::string& problem);

}  // namespace vorn::cli
