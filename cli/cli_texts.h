// The words vorn-cli prints for people (status lines, the line at the end of a run) in the
// language the client would show: Chinese, the language the texts are written in, or English from
// the client's own translation. `--json` keeps fixed English codes and texts for scripts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/protected_file.h"

namespace vorn::cli {

enum class Language { Chinese, English };

// As the client chooses: the first entry of LANGUAGE, else the first set of LC_ALL, LC_MESSAGES
// and LANG; English for "en" and "en_*"/"en.*"/"en@*"/"en-*", Chinese for everything else, "C",
// "POSIX" and nothing set included. `variable` returns "" for a variable that is not set.
Language LanguageFromEnvironment(const std::function<std::string(const char* name)>& variable);
Language LanguageFromEnvironment();  // this process's environment

enum class Word { Waiting, Done, Failed, Skipped, OutputComplete, InputProtected, InputIsFolder };

// A status word, the text of a skip, or that of an input that fails for being a folder (its
// reason stays input-unreadable), in `language`.
const char* WordText(Language language, Word word);

// Why a file failed, in `language`.
const char* ReasonText(Language language, FailReason reason);

// The line at the end of a run without --json, e.g.
// "vorn-cli: 9,998 done, 2 failed, 0 skipped, 0 not started; 1.2 TB in 41 min".
std::string SummaryText(Language language, int done, int failed, int skipped, int notStarted, int64_t bytes,
                        double seconds);

// The texts above that the translation lacks, "context: source" each; empty when it is complete.
std::vector<std::string> UntranslatedTexts();

}  // namespace vorn::cli
