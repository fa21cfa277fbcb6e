#pragma once

#include "platform/framework/wintypes.h"

#include <variant>
#include <vector>

class CCmdTarget;

using AFX_PMSG = void (CCmdTarget::*)();
using AFX_PMSG_HCURSOR = HCURSOR (CCmdTarget::*)();
using AFX_PMSG_TIMER = void (CCmdTarget::*)(UINT_PTR);

// One row of a message map: a window message, or a command (WM_COMMAND with
// its notification code and control id), and the member that handles it.
struct MessageMapEntry
{
    UINT nMessage;
    UINT nCode;
    UINT nID;
    std::variant<AFX_PMSG, AFX_PMSG_HCURSOR, AFX_PMSG_TIMER> pfn;
};

// A class's table, searched before the table of its base class.
struct MessageMap
{
    const MessageMap* pBaseMap;
    std::vector<MessageMapEntry> entries;
};

template <class T>
MessageMapEntry OnMessage(UINT nMessage, void (T::*pfn)())
{
    return {nMessage, 0, 0, static_cast<AFX_PMSG>(pfn)};
}

template <class T>
MessageMapEntry OnMessage(UINT nMessage, HCURSOR (T::*pfn)())
{
    return {nMessage, 0, 0, static_cast<AFX_PMSG_HCURSOR>(pfn)};
}

// WM_TIMER: the handler receives the timer's id.
template <class T>
MessageMapEntry OnMessage(UINT nMessage, void (T::*pfn)(UINT_PTR))
{
    return {nMessage, 0, 0, static_cast<AFX_PMSG_TIMER>(pfn)};
}

template <class T>
MessageMapEntry OnCommand(UINT nCode, UINT nID, void (T::*pfn)())
{
    return {WM_COMMAND, nCode, nID, static_cast<AFX_PMSG>(pfn)};
}
