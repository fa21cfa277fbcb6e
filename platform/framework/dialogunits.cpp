/*
 * Converts a dialog template's font-relative units to pixels: one measurement of the font serves
 * to scale every rectangle.
 */
#include "platform/framework/dialogunits.h"

#include <QFont>
#include <QFontMetrics>
#include <QRect>

namespace {

int MulDiv(int number, int numerator, int denominator)
{
    // Half the denominator is added to round to nearest: 7 units at base width 6 give (42 + 2) / 4
    // = 11.
    return (number * numerator + denominator / 2) / denominator;
}

}  // namespace

DialogBaseUnits BaseUnitsOf(const QFont& font)
{
    QFontMetrics metrics(font);
    int width = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Averages 52 letters, rounded: a width of 390 gives 15, then 8.
    return {(width / 26 + 1) / 2, metrics.height()};
}

QRect MapDialogRect(int x, int y, int cx, int cy, DialogBaseUnits units)
{
    return QRect(MulDiv(x, units.cx, 4), MulDiv(y, units.cy, 8), MulDiv(cx, units.cx, 4), MulDiv(cy, units.cy, 8));
}
