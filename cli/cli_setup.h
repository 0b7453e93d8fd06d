// Start-up shared by the subcommands that need keys and templates.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "collation/plate_order.h"
#include "settings/provisioning.h"

namespace vorn::cli {

// Loads vorn.ini (`path`, or the default lookup when empty) and installs its keys.
// Prints the problem and returns nullopt on failure.
std::optional<Provisioning> LoadAndInstallProvisioning(const std::string& path);

// Reads and parses a template-list text file (a regular file of at most 64 MiB); prints the
// problem and returns null on failure or when the table holds no template. Without --plate the
// template is its DefaultPlate (plate_order.h), as in the workbench.
std::unique_ptr<PlateList> ReadPlateTableFile(const std::string& path);

// `path` as it stands, or, when it holds a control character (a newline, a tab ...), quoted
// the way ls quotes it ('a'$'\n''b'), so that a status line stays one line.
std::string DisplayPath(const std::string& path);

// Whether the --out DIR `folder` is a folder; else says why not ("vorn-cli: the output folder
// DIR does not exist"), for the caller to end with a usage error before any work.
bool CheckOutputFolder(const std::string& folder);

// A trailer's template code as text: trailing zero bytes dropped, unprintable bytes as \xNN.
std::string PrintableCode(const std::array<char, 16>& code);

}  // namespace vorn::cli
