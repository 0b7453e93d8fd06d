// Runs a script in a page and waits for its result, for the portal's tests.
#pragma once

#include <QVariant>
#include <QWebEnginePage>
#include <QtTest>

namespace vorn::testing {

// The script's result, or an invalid QVariant when none arrives within `timeoutMs`.
inline QVariant RunScript(QWebEnginePage* page, const QString& script, int timeoutMs = 10000) {
    QVariant result;
    bool done = false;
    page->runJavaScript(script, [&](const QVariant& value) {
        result = value;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, timeoutMs)) return QVariant();
    return result;
}

}  // namespace vorn::testing
