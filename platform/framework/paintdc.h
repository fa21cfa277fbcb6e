#pragma once

#include "platform/framework/wintypes.h"

#include <QPainter>

class CWnd;

// A painting context on a window, valid while its paint message is handled.
class CPaintDC
{
public:
    explicit CPaintDC(CWnd* pWnd);
    INT_PTR GetSafeHdc() { return reinterpret_cast<INT_PTR>(&m_painter); }
    void DrawIcon(int x, int y, HICON hIcon);

private:
    QPainter m_painter;
};
