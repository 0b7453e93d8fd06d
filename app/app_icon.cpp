/*
 * Loads the icon from the program's built-in Qt resources, not from disk.
 */
#include "app_icon.h"

namespace vorn {

QIcon AppIcon() {
    return QIcon(QStringLiteral(":/vorn/app/vorn.png"));
}

}  // namespace vorn
