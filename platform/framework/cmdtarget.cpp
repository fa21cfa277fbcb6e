/*
 * Finds and runs command handlers through a chain of message maps, from the most derived class to
 * its bases.
 */
#include "platform/framework/cmdtarget.h"

const MessageMap& CCmdTarget::GetMessageMap() const
{
    // The root map has no base and no entries, which ends the search.
    static const MessageMap map{nullptr, {}};
    return map;
}

const MessageMapEntry* CCmdTarget::FindEntry(UINT nMessage, UINT nCode, UINT nID) const
{
    for (const MessageMap* map = &GetMessageMap(); map; map = map->pBaseMap) {
        for (const MessageMapEntry& entry : map->entries) {
            // The first match wins, so a derived class's entry hides its base's.
            if (entry.nMessage == nMessage && entry.nCode == nCode && entry.nID == nID)
                return &entry;
        }
    }
    return nullptr;
}

bool CCmdTarget::OnCmdMsg(UINT nID, UINT nCode)
{
    const MessageMapEntry* entry = FindEntry(WM_COMMAND, nCode, nID);
    if (!entry)
        return false;
    (this->*std::get<AFX_PMSG>(entry->pfn))();
    return true;
}
