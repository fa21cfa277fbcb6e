#include "archive/backup.h"

#include "archive/backupreport.h"
#include "archive/lasterror.h"
#include "archive/progress.h"
#include "db/mysqlconnection.h"
#include "platform/replacingfile.h"

bool BackupArchiveIndex(const std::string& strDatabase, const std::string& strFileName)
{
    return BackupArchiveIndex(strDatabase, strFileName, nullptr, nullptr);
}

bool BackupArchiveIndex(const std::string& strDatabase, const std::string& strFileName, CProgressSink* pProgress,
                        BackupReport* pReport)
{
    CReplacingFile file;
    if (!file.Open(strFileName)) {
        g_strLastError = "Не удалось создать файл";
        return false;
    }
    CMySQLConnection connection("localhost", strDatabase);
    if (!connection.IsConnected()) {
        g_strLastError = "Нет соединения с базой данных";
        return false;
    }
    std::vector<std::string> tables;
    if (!ListIndexTables(connection, tables)) {
        g_strLastError = "Не удалось получить список таблиц: " + connection.GetError();
        return false;
    }
    DumpContext context{pProgress};
    context.nCount = static_cast<int>(tables.size());
    for (std::size_t i = 0; i < tables.size(); ++i) {
        context.nIndex = static_cast<int>(i + 1);
        if (pProgress)
            pProgress->OnSaveProgress(tables[i], context.nIndex, context.nCount, context.nRows);
        if (!DumpTable(connection, file, tables[i], &context))
            return false;
    }
    file.Commit();
    if (pReport)
        *pReport = BackupReport{static_cast<int>(tables.size()), {}};
    return true;
}
