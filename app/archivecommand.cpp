#include "app/archivecommand.h"

#include "archive/backup.h"
#include "archive/backupreport.h"
#include "archive/lasterror.h"
#include "archive/restore.h"

CommandOutcome RunArchiveCommand(EArchiveCommand command, const std::string& strDatabase,
                                 const std::string& strFileName, CProgressSink* pProgress)
{
    if (command == EArchiveCommand::Save) {
        BackupReport report;
        if (BackupArchiveIndex(strDatabase, strFileName, pProgress, &report))
            return {true, BackupSuccessText(report)};
        return {false, "Ошибка сохранения данных:\r\n'" + TakeLastError() + "'"};
    }
    if (RestoreArchiveIndex(strDatabase, strFileName, pProgress))
        return {true, "Восстановление прошло успешно"};
    return {false, "Ошибка восстановления данных:\r\n'" + TakeLastError() + "'"};
}
