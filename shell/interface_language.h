// The language of the client's interface, chosen once at start-up: Chinese, the language the
// texts are written in, unless the user's locale or `--lang en` asks for English. Qt's own
// texts (file chooser, message boxes, menus) follow the same choice.
#pragma once

#include <functional>
#include <optional>
#include <string>

class QCoreApplication;

namespace vorn {

enum class InterfaceLanguage { Chinese, English };

// The language the environment asks for: the first entry of LANGUAGE, else the first set of
// LC_ALL, LC_MESSAGES and LANG. English for "en" and "en_*"/"en.*"/"en@*"; Chinese for
// everything else, "C", "POSIX" and nothing set included. `variable` returns an empty string
// for a variable that is not set.
InterfaceLanguage LanguageFromEnvironment(
    const std::function<std::string(const char* name)>& variable);
InterfaceLanguage LanguageFromEnvironment();  // this process's environment

// The value of a `--lang` option: "zh" or "en"; nothing for any other value.
std::optional<InterfaceLanguage> ParseLanguageOption(const std::string& value);

// Installs the client's translation (for English) or Qt's Chinese translations (for Chinese)
// into `app`. A missing Qt translation file leaves those texts in English and is said once on
// stderr; the program goes on.
void InstallInterfaceLanguage(QCoreApplication& app, InterfaceLanguage language);

// Takes `--lang VALUE` or `--lang=VALUE` out of the arguments (before QApplication sees them).
// Returns the language to use (the option's, else the environment's), or nothing after saying
// on stderr that the value is not one of zh and en (the caller exits with code 2).
std::optional<InterfaceLanguage> ChooseInterfaceLanguage(int& argc, char** argv);

}  // namespace vorn
