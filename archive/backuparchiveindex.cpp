#include "archive/backup.h"

#include "archive/lasterror.h"
#include "db/mysqlconnection.h"
#include "platform/replacingfile.h"

bool BackupArchiveIndex(const std::string& strDatabase, const std::string& strFileName)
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
    for (const std::string& table : tables) {
        if (!DumpTable(connection, file, table))
            return false;
    }
    file.Commit();
    return true;
}
