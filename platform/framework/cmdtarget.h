#pragma once

#include "platform/framework/messagemap.h"

// Base of everything that receives messages through a message map.
class CCmdTarget
{
public:
    virtual ~CCmdTarget() = default;

    // Runs the handler the map names for a command; false when none does.
    bool OnCmdMsg(UINT nID, UINT nCode);

protected:
    virtual const MessageMap& GetMessageMap() const;
    const MessageMapEntry* FindEntry(UINT nMessage, UINT nCode, UINT nID) const;
};
