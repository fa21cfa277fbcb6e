/*
 * Only the exact value "1" counts; unset or "01" doesn't.
 */
#include "app/diagnosticsasked.h"

#include <cstdlib>
#include <string_view>

bool DiagnosticsAsked()
{
    const char* pszDebug = std::getenv("TOLMARIN_DEBUG");
    return pszDebug && std::string_view(pszDebug) == "1";
}
