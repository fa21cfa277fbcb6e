/*
 * Runs the archive procedure for the command and turns its bool into a CommandOutcome, with
 * TakeLastError supplying the reason inside the text of a failure.
 */
#include "app/archivecommand.h"

#include "archive/save/backup.h"
#include "archive/save/backupreport.h"
#include "archive/common/lasterror.h"
#include "archive/restore/restore.h"

CommandOutcome RunArchiveCommand(EArchiveCommand command, const std::string& strDatabase,
                                 const std::string& strFileName, CProgressSink* pProgress)
{
    if (command == EArchiveCommand::Save) {
        BackupReport report;
        // The count of lost generations becomes nWarningLines, which PrintSuccess uses to find the
        // warning lines at the text's end.
        if (BackupArchiveIndex(strDatabase, strFileName, pProgress, &report))
            return {true, BackupSuccessText(report), report.lostGenerations.size()};
        return {false, "Ошибка сохранения данных:\r\n'" + TakeLastError() + "'"};
    }
    if (RestoreArchiveIndex(strDatabase, strFileName, pProgress))
        return {true, "Восстановление прошло успешно"};
    return {false, "Ошибка восстановления данных:\r\n'" + TakeLastError() + "'"};
}
