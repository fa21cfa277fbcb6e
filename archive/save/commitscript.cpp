#include "archive/save/commitscript.h"

#include "archive/save/backupreport.h"
#include "db/connectionsettings.h"
#include "platform/replacingfile.h"
#include "platform/rotategenerations.h"

void CommitScript(CReplacingFile& file, BackupReport& report)
{
    unsigned nKeep = GetConnectionSettings().keepGenerations;
    if (nKeep > 0)
        file.KeepPreviousOnCommit(kIncomingGeneration);
    file.Commit();
    // Only now that the new script is safely in place; a script that was
    // empty is no generation worth keeping, and none was kept.
    if (nKeep > 0 && !file.GetPreviousPath().empty())
        report.lostGenerations = RotateGenerations(file.GetPreviousPath(), nKeep);
}
