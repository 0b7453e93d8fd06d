#include "shell/interface_language.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

#include "platform/process.h"

namespace vorn {

namespace {

bool SaysEnglish(const std::string& locale) {
    if (locale.rfind("en", 0) != 0) return false;
    return locale.size() == 2 || locale[2] == '_' || locale[2] == '.' || locale[2] == '@' ||
           locale[2] == '-';
}

// Loads `file` from `folder` into a translator owned by `app`; false when it is not there.
bool Install(QCoreApplication& app, const QString& file, const QString& folder) {
    auto* translator = new QTranslator(&app);
    if (!translator->load(file, folder)) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

}  // namespace

InterfaceLanguage LanguageFromEnvironment(
    const std::function<std::string(const char* name)>& variable) {
    // LANGUAGE is a list of preferences ("en_GB:de"); the first one counts.
    const std::string preferred = variable("LANGUAGE");
    const std::string first = preferred.substr(0, preferred.find(':'));
    if (!first.empty()) return SaysEnglish(first) ? InterfaceLanguage::English : InterfaceLanguage::Chinese;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const std::string locale = variable(name);
        if (!locale.empty()) {
            return SaysEnglish(locale) ? InterfaceLanguage::English : InterfaceLanguage::Chinese;
        }
    }
    return InterfaceLanguage::Chinese;
}

InterfaceLanguage LanguageFromEnvironment() {
    return LanguageFromEnvironment([](const char* name) {
        const char* value = std::getenv(name);
        if (value && *value) return std::string(value);
        // Windows sets none of these: the language of the user's Windows stands for LANG.
        if (std::strcmp(name, "LANG") == 0) return platform::UserInterfaceLanguage();
        return std::string();
    });
}

std::optional<InterfaceLanguage> ParseLanguageOption(const std::string& value) {
    if (value == "zh") return InterfaceLanguage::Chinese;
    if (value == "en") return InterfaceLanguage::English;
    return std::nullopt;
}

std::optional<InterfaceLanguage> ChooseInterfaceLanguage(int& argc, char** argv) {
    std::optional<std::string> given;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--lang") == 0) {
            given = i + 1 < argc ? argv[++i] : "";
        } else if (std::strncmp(argv[i], "--lang=", 7) == 0) {
            given = argv[i] + 7;
        } else {
            argv[kept++] = argv[i];
        }
    }
    // The browser reads the command line too and knows a --lang of its own.
    argc = kept;
    argv[argc] = nullptr;
    if (!given) return LanguageFromEnvironment();
    const std::optional<InterfaceLanguage> language = ParseLanguageOption(*given);
    if (!language) {
        std::fprintf(stderr, "vorn: --lang takes zh (Chinese) or en (English), not '%s'\n",
                     given->c_str());
    }
    return language;
}

void InstallInterfaceLanguage(QCoreApplication& app, InterfaceLanguage language) {
    if (language == InterfaceLanguage::English) {
        // The texts are written in Chinese; Qt's own are English already.
        if (!Install(app, QStringLiteral("vorn_en"), QStringLiteral(":/vorn/i18n"))) {
            std::fprintf(stderr, "vorn: the English translation is missing from the program\n");
        }
        return;
    }
    QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // A Qt linked into the program (Windows) has no folder of its own: its texts come in the
    // "translations" folder beside the executable.
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/translations");
    if (!QDir(folder).exists(QStringLiteral("qt_zh_CN.qm")) && QDir(beside).exists(QStringLiteral("qt_zh_CN.qm"))) {
        folder = beside;
    }
    // qt_zh_CN covers the widgets and dialogs; the browser's context menu has a file of its own.
    QStringList files{QStringLiteral("qt_zh_CN")};
#ifndef VORN_NO_WEBENGINE
    files << QStringLiteral("qtwebengine_zh_CN");
#endif
    QStringList missing;
    for (const QString& file : files) {
        if (!Install(app, file, folder)) missing << file + QStringLiteral(".qm");
    }
    if (!missing.isEmpty()) {
        std::fprintf(stderr,
                     "vorn: Qt's Chinese texts not found (%s in %s); its dialogs and menus "
                     "stay in English (package qt6-translations-l10n)\n",
                     qPrintable(missing.join(QStringLiteral(", "))), qPrintable(folder));
    }
}

}  // namespace vorn
