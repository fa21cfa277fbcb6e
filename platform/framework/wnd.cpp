#include "platform/framework/wnd.h"

#include "platform/framework/dialogwindow.h"

#include <QIcon>
#include <QPainter>
#include <QWidget>

BOOL CWnd::IsIconic() const
{
    return m_pWidget && m_pWidget->isMinimized();
}

void CWnd::GetClientRect(CRect* pRect) const
{
    *pRect = {};
    if (m_pWidget)
        *pRect = {0, 0, m_pWidget->width(), m_pWidget->height()};
}

HICON CWnd::SetIcon(HICON hIcon, BOOL bBigIcon)
{
    HICON& slot = bBigIcon ? m_hBigIcon : m_hSmallIcon;
    HICON previous = slot;
    slot = hIcon;
    // One window icon carries every size; the big one is what the desktop
    // shows first.
    if (m_pWidget && hIcon && (bBigIcon || !m_hBigIcon))
        m_pWidget->setWindowIcon(*hIcon);
    return previous;
}

INT_PTR CWnd::SendMessage(UINT nMessage, INT_PTR wParam)
{
    if (const MessageMapEntry* entry = FindEntry(nMessage, 0, 0)) {
        if (auto pfn = std::get_if<AFX_PMSG_HCURSOR>(&entry->pfn))
            return reinterpret_cast<INT_PTR>((this->*(*pfn))());
        (this->*std::get<AFX_PMSG>(entry->pfn))();
        return 0;
    }
    switch (nMessage) {
    case WM_ICONERASEBKGND:
        if (auto painter = reinterpret_cast<QPainter*>(wParam); painter && m_pWidget)
            painter->fillRect(m_pWidget->rect(), m_pWidget->palette().window());
        return 1;
    case WM_QUERYDRAGICON:
        return reinterpret_cast<INT_PTR>(m_hBigIcon);
    default:
        return 0;
    }
}

void CWnd::OnPaint()
{
    if (auto window = dynamic_cast<CDialogWindow*>(m_pWidget); window && m_pPaintEvent)
        window->PaintDefault(m_pPaintEvent);
}

void CWnd::DispatchPaint(QPaintEvent* pEvent)
{
    m_pPaintEvent = pEvent;
    if (const MessageMapEntry* entry = FindEntry(WM_PAINT, 0, 0))
        (this->*std::get<AFX_PMSG>(entry->pfn))();
    else
        OnPaint();
    m_pPaintEvent = nullptr;
}
