#include "archive/save/commitscript.h"

#include "archive/save/backupreport.h"
#include "archive/save/readbackscript.h"
#include "archive/save/savepolicy.h"
#include "platform/replacingfile.h"
#include "platform/rotategenerations.h"

bool CommitScript(CReplacingFile& file, const std::string& strFileName, const std::vector<SavedBlock>& saved,
                  BackupReport& report)
{
    unsigned nKeep = GetSavePolicy().keepGenerations;
    if (nKeep > 0)
        file.KeepPreviousOnCommit(kIncomingGeneration);
    if (!file.Commit([&](int fd) { return ReadBackScript(fd, strFileName, saved); }))
        return false;
    // Only now that the new script is safely in place; a script that was
    // empty is no generation worth keeping, and none was kept.
    if (nKeep > 0 && !file.GetPreviousPath().empty())
        report.lostGenerations = RotateGenerations(file.GetPreviousPath(), nKeep);
    return true;
}
