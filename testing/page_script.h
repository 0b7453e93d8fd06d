// Runs a script in a page and waits for its result, for the portal's tests.
#pragma once

#include <QVariant>
#include <QWebEnginePage>
#include <QtTest>

#include <memory>
#include <optional>

namespace vorn::testing {

// The script's result, or an invalid QVariant when none arrives within `timeoutMs`.
inline QVariant RunScript(QWebEnginePage* page, const QString& script, int timeoutMs = 10000) {
    // Shared with the callback, which may still come after a timeout.
    auto result = std::make_shared<std::optional<QVariant>>();
    page->runJavaScript(script, [result](const QVariant& value) { *result = value; });
    if (!QTest::qWaitFor([&] { return result->has_value(); }, timeoutMs)) return QVariant();
    return **result;
}

}  // namespace vorn::testing
