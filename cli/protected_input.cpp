#include "cli/protected_input.h"

#include "engine/output_naming.h"
#include "engine/partial_file.h"
#include "engine/trailer_file.h"

namespace vorn::cli {

bool IsProtectedFile(const std::string& path) { return ReadTrailerOf(path).IsProtected(); }

bool IsTemporaryFileName(const std::string& path) { return IsPartialName(FileNameOf(path)); }

}  // namespace vorn::cli
