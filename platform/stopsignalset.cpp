/*
 * Builds the set from empty, as a sigset_t must be initialised before signals are added.
 */
#include "platform/stopsignalset.h"

#include <initializer_list>

sigset_t StopSignalSet()
{
    sigset_t signals;
    sigemptyset(&signals);
    for (int nSignal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&signals, nSignal);
    return signals;
}
