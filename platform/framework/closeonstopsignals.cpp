/*
 * Turns stop signals into an ordinary event of the Qt loop. The constructor blocks them so that
 * they stay pending for a signalfd, Listen has a notifier watch it, and the main window then gets
 * WM_CLOSE outside any signal handler.
 */
#include "platform/framework/closeonstopsignals.h"

#include "platform/stopsignalset.h"
#include "platform/framework/winapp.h"
#include "platform/framework/wnd.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <pthread.h>
#include <sys/signalfd.h>

CCloseOnStopSignals::CCloseOnStopSignals() : m_signals(StopSignalSet())
{
    pthread_sigmask(SIG_BLOCK, &m_signals, &m_previous);
    m_fd = CUniqueFd(signalfd(-1, &m_signals, SFD_NONBLOCK | SFD_CLOEXEC));
}

CCloseOnStopSignals::~CCloseOnStopSignals()
{
    // The notifier goes before its descriptor closes; the pointer is null if the application has
    // already deleted it.
    delete m_pNotifier.data();
    pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
}

void CCloseOnStopSignals::Listen()
{
    if (!m_fd.IsValid())
        return;
    m_pNotifier = new QSocketNotifier(m_fd.Get(), QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(m_pNotifier, &QSocketNotifier::activated, m_pNotifier, [this] { CloseMainWindow(); });
}

void CCloseOnStopSignals::CloseMainWindow()
{
    signalfd_siginfo info;
    bool bSignalled = false;
    // Reading until nothing is left merges several pending signals into one close request.
    while (::read(m_fd.Get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info))
        bSignalled = true;
    // Before the main window is up and after it has gone there is nothing
    // to close: the program is starting or ending by itself.
    if (CWinApp* app = AfxGetApp(); bSignalled && app && app->m_pMainWnd)
        app->m_pMainWnd->SendMessage(WM_CLOSE);
}
