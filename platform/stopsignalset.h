#pragma once

#include <csignal>

// The signals with which the user, the service manager or the ending desktop
// session stops a program: INT, TERM and HUP.
sigset_t StopSignalSet();
