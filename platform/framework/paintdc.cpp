/*
 * Paints on a window's widget through a QPainter that lives as long as the context object.
 */
#include "platform/framework/paintdc.h"

#include "platform/framework/wnd.h"

#include <QIcon>
#include <QWidget>

CPaintDC::CPaintDC(CWnd* pWnd) : m_painter(pWnd->GetSafeHwnd()) {}

void CPaintDC::DrawIcon(int x, int y, HICON hIcon)
{
    // A null icon draws nothing.
    if (!hIcon)
        return;
    int cx = GetSystemMetrics(SM_CXICON);
    int cy = GetSystemMetrics(SM_CYICON);
    m_painter.drawPixmap(x, y, hIcon->pixmap(cx, cy));
}
