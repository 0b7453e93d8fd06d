#include "protected_input.h"

#include "output_naming.h"
#include "partial_file.h"
#include "trailer_file.h"

namespace vorn::cli {

bool IsProtectedFile(const std::string& path) { return ReadTrailerOf(path).IsProtected(); }

bool IsTemporaryFileName(const std::string& path) { return IsPartialName(FileNameOf(path)); }

}  // namespace vorn::cli
