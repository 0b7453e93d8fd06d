// A command-line program's arguments and console text in UTF-8 on every system.
#pragma once

#include <string>
#include <vector>

namespace vorn::platform {

// The program's arguments, argv[0] included, in UTF-8: argv itself on POSIX systems; on Windows
// taken from the wide command line, since argv there is in the ANSI code page, which loses most
// characters (a Chinese file name in a Western code page).
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// Makes the console take and show UTF-8 (Windows consoles start in an OEM code page), and
// standard output write each newline as the one byte it is, as on Linux (no CR added). Call
// once before any output; no effect elsewhere.
void PrepareConsole();

}  // namespace vorn::platform
