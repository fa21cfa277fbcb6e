#pragma once

#include "platform/uniquefd.h"

#include <QPointer>
#include <csignal>

class QSocketNotifier;

// INT, TERM and HUP, with which the user or the ending desktop session stops
// a program, close the application's main window as its close button does,
// so that the window decides what a running command does. Constructed before
// the window system starts: only the threads started after it inherit the
// block. Listen, once the application exists, starts the delivery.
class CCloseOnStopSignals
{
public:
    CCloseOnStopSignals();
    // The signals end the process again.
    ~CCloseOnStopSignals();
    CCloseOnStopSignals(const CCloseOnStopSignals&) = delete;
    CCloseOnStopSignals& operator=(const CCloseOnStopSignals&) = delete;

    void Listen();

private:
    void CloseMainWindow();

    sigset_t m_signals;
    sigset_t m_previous;
    CUniqueFd m_fd;
    // The application owns it: it may end first.
    QPointer<QSocketNotifier> m_pNotifier;
};
