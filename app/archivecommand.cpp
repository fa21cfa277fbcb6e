/*
 * Runs one save or restore and folds its result into a CommandOutcome. A false return becomes the
 * command's head plus the last error text, while a raised exception passes straight through to the
 * caller.
 */
#include "app/archivecommand.h"

#include "archive/save/backup.h"
#include "archive/save/backupreport.h"
#include "archive/common/lasterror.h"
#include "archive/restore/restore.h"

const char* FailureHead(EArchiveCommand command)
{
    return command == EArchiveCommand::Save ? "Ошибка сохранения данных:" : "Ошибка восстановления данных:";
}

std::string MessageBoxText(const CommandOutcome& outcome)
{
    return outcome.bOk ? outcome.strText : outcome.strText + "\r\n'" + outcome.strReason + "'";
}

CommandOutcome RunArchiveCommand(EArchiveCommand command, const std::string& strDatabase,
                                 const std::string& strFileName, CProgressSink* pProgress)
{
    if (command == EArchiveCommand::Save) {
        BackupReport report;
        // The report is read only after a true return. Its count of lost generations becomes
        // nWarningLines, so the success text must end with one line for each.
        if (BackupArchiveIndex(strDatabase, strFileName, pProgress, &report))
            return {true, BackupSuccessText(report), report.lostGenerations.size(), {}};
        return {false, FailureHead(command), 0, TakeLastError()};
    }
    if (RestoreArchiveIndex(strDatabase, strFileName, pProgress))
        return {true, "Восстановление прошло успешно", 0, {}};
    return {false, FailureHead(command), 0, TakeLastError()};
}
