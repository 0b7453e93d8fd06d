/*
 * Sets process-wide switches for Qt WebEngine; the context-sharing attribute must be set before
 * QApplication exists.
 */
#include "portal/web_environment.h"

#include <unistd.h>

#include <QCoreApplication>

namespace vorn {

void PrepareWebEngineEnvironment() {
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

}  // namespace vorn
