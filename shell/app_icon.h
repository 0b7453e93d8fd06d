// The application icon shared by every window.
#pragma once

#include <QIcon>

namespace vorn {

QIcon AppIcon();

}  // namespace vorn
