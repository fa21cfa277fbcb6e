#include "archive/lasterror.h"

#include <utility>

// Constant-initialised: it exists before any object that might set it.
constinit std::string g_strLastError;

std::string TakeLastError()
{
    return std::exchange(g_strLastError, std::string());
}
