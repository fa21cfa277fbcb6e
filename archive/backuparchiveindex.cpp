#include "archive/backup.h"

#include "archive/backupreport.h"
#include "archive/lasterror.h"
#include "archive/progress.h"
#include "archive/querysent.h"
#include "db/connectionsettings.h"
#include "db/mysqlconnection.h"
#include "db/mysqlresult.h"
#include "db/mysqlrow.h"
#include "platform/replacingfile.h"

#include <charconv>

namespace {

constexpr std::string_view kScriptHead = "DO 'tolmarin script', 2;\r\nSET time_zone = '+00:00';\r\n";

// The session the save reads in: a lock wait of its own, TIMESTAMP values
// in the zone the script states, and a definition text the restore can
// run, whatever an option file's init-command chose. Fills the server's
// packet limit.
bool PrepareSession(CMySQLConnection& connection, std::size_t& nPacketLimit)
{
    std::string wait = std::to_string(GetConnectionSettings().lockWaitSeconds);
    if (!ExecuteSent(connection, "SET SESSION lock_wait_timeout = " + wait + ", innodb_lock_wait_timeout = " + wait) ||
        !ExecuteSent(connection, "SET SESSION sql_mode = '', sql_quote_show_create = 1, time_zone = '+00:00'"))
        return false;
    auto result = QuerySent(connection, "SELECT @@max_allowed_packet");
    if (!result || !result->Fetch())
        return false;
    auto row = result->GetRow();
    std::string_view value = row ? row->GetBytes(0) : std::string_view();
    return std::from_chars(value.data(), value.data() + value.size(), nPacketLimit).ec == std::errc();
}

}  // namespace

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
        if (!file.GetFailureReason().empty())
            g_strLastError += ": " + file.GetFailureReason();
        return false;
    }
    CMySQLConnection connection("localhost", strDatabase);
    if (!connection.IsConnected()) {
        g_strLastError = "Нет соединения с базой данных";
        return false;
    }
    DumpContext context{pProgress};
    if (!PrepareSession(connection, context.nPacketLimit)) {
        g_strLastError = "Не удалось подготовить соединение: " + connection.GetError();
        return false;
    }
    std::vector<std::string> tables;
    if (!ListIndexTables(connection, tables)) {
        g_strLastError = "Не удалось получить список таблиц: " + connection.GetError();
        return false;
    }
    file.Write(kScriptHead);
    context.nCount = static_cast<int>(tables.size());
    for (std::size_t i = 0; i < tables.size(); ++i) {
        context.nIndex = static_cast<int>(i + 1);
        if (pProgress)
            pProgress->OnSaveProgress(tables[i], context.nIndex, context.nCount, context.nRows);
        if (!DumpTable(connection, file, tables[i], &context))
            return false;
    }
    file.Write("DO 'tolmarin script end', " + std::to_string(tables.size()) + ";\r\n");
    // A database without the tables is more likely the wrong one than an
    // empty archive: the script it would replace stays beside the new one.
    if (tables.empty())
        file.KeepPreviousOnCommit();
    file.Commit();
    if (pReport)
        *pReport = BackupReport{static_cast<int>(tables.size()), file.GetPreviousPath()};
    return true;
}
