// Dialog layouts are given in dialog units: a quarter of the font's average character width
// across, an eighth of its line height down. Turned into pixels for the widget's current font,
// a layout keeps its proportions at any DPI and font size.
#pragma once

#include <QRect>
#include <QWidget>

namespace vorn {

class DialogUnits {
public:
    // Base units of `widget`'s font: the average width of the Latin letters and the line height.
    explicit DialogUnits(const QWidget& widget);

    int X(int units) const { return (units * m_baseX + 2) / 4; }
    int Y(int units) const { return (units * m_baseY + 4) / 8; }
    QRect Rect(int x, int y, int width, int height) const {
        return QRect(X(x), Y(y), X(width), Y(height));
    }

private:
    int m_baseX;
    int m_baseY;
};

}  // namespace vorn
