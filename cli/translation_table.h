// The English of the client's translation (shell/translations/vorn_en.ts), for vorn-cli, which
// links no Qt: the build turns the contexts the command line uses into this table.
#pragma once

#include <cstddef>

namespace vorn {

struct TranslationEntry {
    const char* context;
    const char* source;       // the Chinese text, as written in the sources
    const char* translation;  // its English
};

extern const TranslationEntry kTranslationEntries[];
extern const size_t kTranslationEntryCount;

}  // namespace vorn
