#pragma once

class QFont;
class QRect;

// The dialog base units of a font: the average character width and the
// character height, in pixels.
struct DialogBaseUnits
{
    int cx;
    int cy;
};

DialogBaseUnits BaseUnitsOf(const QFont& font);

// Dialog units to pixels: x and widths in quarters of the average character
// width, y and heights in eighths of the character height.
QRect MapDialogRect(int x, int y, int cx, int cy, DialogBaseUnits units);
