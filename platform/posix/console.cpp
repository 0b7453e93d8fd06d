/*
 * Hands argv on byte for byte; preparing the console does nothing.
 */
#include "platform/console.h"

namespace vorn::platform {

std::vector<std::string> Utf8Arguments(int argc, char** argv) { return {argv, argv + argc}; }

void PrepareConsole() {}

}  // namespace vorn::platform
