#include "archive/save/commitscript.h"

#include "archive/save/backupreport.h"
#include "db/connectionsettings.h"
#include "platform/replacingfile.h"
#include "platform/rotategenerations.h"

void CommitScript(CReplacingFile& file, bool bTablesGone, BackupReport& report)
{
    unsigned nKeep = GetConnectionSettings().keepGenerations;
    if (bTablesGone)
        file.KeepPreviousOnCommit();
    else if (nKeep > 0)
        file.KeepPreviousOnCommit(kIncomingGeneration);
    file.Commit();
    if (bTablesGone) {
        report.strPrevious = file.GetPreviousPath();
        return;
    }
    // Only now that the new script is safely in place; a script that was
    // empty is no generation worth keeping, and none was kept.
    if (nKeep > 0 && !file.GetPreviousPath().empty())
        report.lostGenerations = RotateGenerations(file.GetPreviousPath(), nKeep);
}
