/*
 * Drops mnemonic markers in one pass.
 */
#include "shell/accessible_text.h"

namespace vorn {

QString WithoutMnemonic(const QString& text) {
    QString plain;
    plain.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The character after '&' is copied unexamined, so "&&" leaves one; a final '&' stays.
        if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;
        plain += text[i];
    }
    return plain;
}

}  // namespace vorn
