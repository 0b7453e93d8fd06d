// Process set-up that the browser engine needs before the QApplication exists.
#pragma once

namespace vorn {

// Chromium's sandbox cannot run as root; it is switched off then, and only then.
void PrepareWebEngineEnvironment();

}  // namespace vorn
