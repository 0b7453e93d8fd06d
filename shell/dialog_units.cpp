/*
 * Derives layout base units from a widget's font.
 */
#include "shell/dialog_units.h"

#include <QFontMetrics>

namespace vorn {

DialogUnits::DialogUnits(const QWidget& widget) {
    const QFontMetrics metrics(widget.font());
    const int letters =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Average width of the 52 letters, rounded: 390 pixels give (15 + 1) / 2 = 8.
    m_baseX = (letters / 26 + 1) / 2;
    m_baseY = metrics.height();
}

}  // namespace vorn
