#include "platform/framework/wintypes.h"

int GetSystemMetrics(int nIndex)
{
    // The standard large icon of the desktop.
    switch (nIndex) {
    case SM_CXICON:
    case SM_CYICON:
        return 32;
    default:
        return 0;
    }
}
