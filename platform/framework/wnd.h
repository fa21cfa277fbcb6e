#pragma once

#include "platform/framework/cmdtarget.h"

class QWidget;
class QPaintEvent;

// A window: the widget it stands for and the messages it receives.
class CWnd : public CCmdTarget
{
public:
    QWidget* GetSafeHwnd() const { return m_pWidget; }
    BOOL IsIconic() const;
    void GetClientRect(CRect* pRect) const;
    HICON SetIcon(HICON hIcon, BOOL bBigIcon);
    HICON GetIcon(BOOL bBigIcon) const { return bBigIcon ? m_hBigIcon : m_hSmallIcon; }

    // Sends a message through the message map, falling back to the
    // window's default handling. WM_QUERYDRAGICON answers with an HICON.
    INT_PTR SendMessage(UINT nMessage, INT_PTR wParam = 0);

protected:
    // Default painting, for handlers that leave it to the base class.
    void OnPaint();

    // Runs the paint handler of the map for a paint event of the widget.
    void DispatchPaint(QPaintEvent* pEvent);

    QWidget* m_pWidget = nullptr;

private:
    HICON m_hBigIcon = nullptr;
    HICON m_hSmallIcon = nullptr;
    QPaintEvent* m_pPaintEvent = nullptr;
};
