/*
 * Connects a window object to a Qt widget it does not own, and turns paint events, timer ticks and
 * sent messages into calls of message map handlers. FindEntry is asked first; painting and
 * SendMessage fall back to default behaviour when it finds no entry. The widget pointer becomes
 * null when the widget is destroyed, so methods test it before use. Child objects and timers
 * belong to this object and end with it.
 */
#include "platform/framework/wnd.h"

#include "platform/framework/dialogwindow.h"
#include "platform/framework/fileerrorreport.h"

#include <QIcon>
#include <QPainter>
#include <QTimer>
#include <QVariant>

CWnd::CWnd() = default;

CWnd::~CWnd() = default;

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
    // Only the pointer is kept, and GetIcon hands it out again, so the icon must outlive its use
    // here. A small icon set after a big one fills its slot but leaves the widget's icon alone.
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
        // The stored pointer type selects the call: an HCURSOR handler's result is returned, while
        // timer and plain handlers yield 0.
        if (auto pfn = std::get_if<AFX_PMSG_HCURSOR>(&entry->pfn))
            return reinterpret_cast<INT_PTR>((this->*(*pfn))());
        if (auto pfn = std::get_if<AFX_PMSG_TIMER>(&entry->pfn))
            (this->*(*pfn))(static_cast<UINT_PTR>(wParam));
        else
            (this->*std::get<AFX_PMSG>(entry->pfn))();
        return 0;
    }
    switch (nMessage) {
    case WM_ICONERASEBKGND:
        // wParam carries a QPainter pointer, as CPaintDC::GetSafeHdc returns it.
        if (auto painter = reinterpret_cast<QPainter*>(wParam); painter && m_pWidget)
            painter->fillRect(m_pWidget->rect(), m_pWidget->palette().window());
        return 1;
    case WM_QUERYDRAGICON:
        return reinterpret_cast<INT_PTR>(m_hBigIcon);
    case WM_CLOSE:
        // As the window's close button: its close event decides.
        if (m_pWidget)
            m_pWidget->close();
        return 0;
    default:
        return 0;
    }
}

void CWnd::OnPaint()
{
    // The event is set only during DispatchPaint, so a call from elsewhere paints nothing.
    if (auto window = dynamic_cast<CDialogWindow*>(m_pWidget.data()); window && m_pPaintEvent)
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

CWnd* CWnd::GetDlgItem(UINT nID)
{
    std::unique_ptr<CWnd>& item = m_dlgItems[nID];
    if (!item)
        item = std::make_unique<CWnd>();
    // The lookup is repeated on every call, so a cached object follows a control that was
    // replaced. After a failure the object stays in the map, detached, for the next attempt.
    if (!item->SubclassDlgItem(nID, this))
        return nullptr;
    return item.get();
}

BOOL CWnd::SubclassDlgItem(UINT nID, CWnd* pParent)
{
    QWidget* parent = pParent ? pParent->m_pWidget.data() : nullptr;
    // CDialogWindow names each control by its decimal id, so id 1001 is found as "1001".
    m_pWidget = parent ? parent->findChild<QWidget*>(QString::number(nID), Qt::FindDirectChildrenOnly) : nullptr;
    return m_pWidget != nullptr;
}

void CWnd::SetDlgItemText(UINT nID, const std::string& strText)
{
    if (CWnd* item = GetDlgItem(nID))
        item->SetWindowText(strText);
}

BOOL CWnd::EnableWindow(BOOL bEnable)
{
    // Taken before the change, because the result tells the earlier state. An object without a
    // widget counts as disabled.
    BOOL wasDisabled = !IsWindowEnabled();
    if (m_pWidget)
        m_pWidget->setEnabled(bEnable);
    return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const
{
    return m_pWidget && m_pWidget->isEnabled();
}

void CWnd::SetWindowText(const std::string& strText)
{
    if (!m_pWidget)
        return;
    // A control's text is its "text" property; a window's is its title.
    QString text = QString::fromStdString(strText);
    // setProperty returns false for a widget that declares no such property, and the title is set
    // instead.
    if (m_pWidget->isWindow() || !m_pWidget->setProperty("text", text))
        m_pWidget->setWindowTitle(text);
}

void CWnd::SetFocus()
{
    if (m_pWidget)
        m_pWidget->setFocus(Qt::OtherFocusReason);
}

UINT_PTR CWnd::SetTimer(UINT_PTR nIDEvent, UINT nElapse)
{
    std::unique_ptr<QTimer>& timer = m_timers[nIDEvent];
    // Connected once per id; a second connection would run the handler twice per tick. Capturing
    // this is sound because the timer dies with the object.
    if (!timer) {
        timer = std::make_unique<QTimer>();
        QObject::connect(timer.get(), &QTimer::timeout, [this, nIDEvent] { DispatchTimer(nIDEvent); });
    }
    timer->start(static_cast<int>(nElapse));
    return nIDEvent;
}

BOOL CWnd::KillTimer(UINT_PTR nIDEvent)
{
    auto it = m_timers.find(nIDEvent);
    // A stopped timer stays in the map for reuse, so being found is not enough to count as
    // running.
    if (it == m_timers.end() || !it->second->isActive())
        return FALSE;
    it->second->stop();
    return TRUE;
}

void CWnd::DispatchTimer(UINT_PTR nIDEvent)
{
    // One handler serves all timers and tells them apart by id.
    const MessageMapEntry* entry = FindEntry(WM_TIMER, 0, 0);
    if (!entry)
        return;
    CallReportingFileErrors([&] { (this->*std::get<AFX_PMSG_TIMER>(entry->pfn))(nIDEvent); });
}
