/*
 * Defines a program-wide lock, initially free and usable during static initialisation.
 */
#include "platform/autoresetevent.h"

constinit CAutoResetEvent g_hQueryLock{true};
