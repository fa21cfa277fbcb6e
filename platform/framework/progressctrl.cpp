/*
 * Forwards range and position to the attached progress bar, doing nothing when no such widget is
 * there.
 */
#include "platform/framework/progressctrl.h"

#include <QProgressBar>

void CProgressCtrl::SetRange32(int nLower, int nUpper)
{
    if (auto* bar = qobject_cast<QProgressBar*>(m_pWidget.data()))
        bar->setRange(nLower, nUpper);
}

int CProgressCtrl::SetPos(int nPos)
{
    auto* bar = qobject_cast<QProgressBar*>(m_pWidget.data());
    if (!bar)
        return 0;
    // Read before the change, since callers receive the former position.
    int previous = bar->value();
    bar->setValue(nPos);
    return previous;
}
