#pragma once

#include "platform/framework/cmdtarget.h"

#include <QPointer>
#include <QWidget>
#include <map>
#include <memory>
#include <string>

class QPaintEvent;
class QTimer;

// A window: the widget it stands for and the messages it receives. The
// widget may go away before the object; the object then stands for none.
class CWnd : public CCmdTarget
{
public:
    CWnd();
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    QWidget* GetSafeHwnd() const { return m_pWidget; }
    BOOL IsIconic() const;
    void GetClientRect(CRect* pRect) const;
    HICON SetIcon(HICON hIcon, BOOL bBigIcon);
    HICON GetIcon(BOOL bBigIcon) const { return bBigIcon ? m_hBigIcon : m_hSmallIcon; }

    // Sends a message through the message map, falling back to the
    // window's default handling. WM_QUERYDRAGICON answers with an HICON.
    INT_PTR SendMessage(UINT nMessage, INT_PTR wParam = 0);

    // The control with the given id among this window's children; null
    // when there is none. The object belongs to this window.
    CWnd* GetDlgItem(UINT nID);
    // Makes this object stand for the parent's control with the given id.
    BOOL SubclassDlgItem(UINT nID, CWnd* pParent);
    void SetDlgItemText(UINT nID, const std::string& strText);

    BOOL EnableWindow(BOOL bEnable = TRUE);
    BOOL IsWindowEnabled() const;
    void SetWindowText(const std::string& strText);
    void SetFocus();

    // Sends WM_TIMER with nIDEvent every nElapse milliseconds, on this
    // thread, until KillTimer; a timer set again restarts.
    UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse);
    BOOL KillTimer(UINT_PTR nIDEvent);

protected:
    // Default painting, for handlers that leave it to the base class.
    void OnPaint();

    // Runs the paint handler of the map for a paint event of the widget.
    void DispatchPaint(QPaintEvent* pEvent);

    QPointer<QWidget> m_pWidget;

private:
    void DispatchTimer(UINT_PTR nIDEvent);

    HICON m_hBigIcon = nullptr;
    HICON m_hSmallIcon = nullptr;
    QPaintEvent* m_pPaintEvent = nullptr;
    std::map<UINT, std::unique_ptr<CWnd>> m_dlgItems;
    std::map<UINT_PTR, std::unique_ptr<QTimer>> m_timers;
};
