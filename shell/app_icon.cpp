/*
 * Loads the icon from the program's built-in Qt resources.
 */
#include "shell/app_icon.h"

namespace vorn {

QIcon AppIcon() {
    return QIcon(QStringLiteral(":/vorn/shell/vorn.png"));
}

}  // namespace vorn
