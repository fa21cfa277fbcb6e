#include "archive/save/commitscript.h"

#include "db/connectionsettings.h"
#include "platform/replacingfile.h"
#include "platform/rotategenerations.h"

std::string CommitScript(CReplacingFile& file, bool bTablesGone)
{
    unsigned nKeep = GetConnectionSettings().keepGenerations;
    if (bTablesGone)
        file.KeepPreviousOnCommit();
    else if (nKeep > 0)
        file.KeepPreviousOnCommit(kIncomingGeneration);
    file.Commit();
    if (bTablesGone)
        return file.GetPreviousPath();
    // Only now that the new script is safely in place; a script that was
    // empty is no generation worth keeping, and none was kept.
    if (nKeep > 0 && !file.GetPreviousPath().empty())
        RotateGenerations(file.GetPreviousPath(), nKeep);
    return {};
}
