// The one main of the browser test programs: quiet browser switches and the client's browser
// environment are set before the application exists, as the browser requires; the settings store
// is a temporary one.
#pragma once

#include <QApplication>
#include <QtTest>

#include "portal/web_environment.h"
#include "testing/development_setup.h"
#include "testing/page_server.h"

#define VORN_BROWSER_TEST_MAIN(TestObject)             \
    int main(int argc, char** argv) {                  \
        vorn::testing::PrepareQuietWebEngine();        \
        vorn::PrepareWebEngineEnvironment();           \
        QApplication application(argc, argv);          \
        vorn::testing::UseTemporarySettings();         \
        TestObject test;                               \
        return QTest::qExec(&test, argc, argv);        \
    }
