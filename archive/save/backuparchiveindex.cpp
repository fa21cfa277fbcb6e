/*
 * Saves the index tables of one local database as a script, written to a replacing file that takes
 * the script's name only in CommitScript. The tables are listed and planned, then their blocks go
 * between the head and end lines, over one connection or several. DumpContext carries the packet
 * limit and progress into the dump and brings back the saved blocks, which the commit needs to
 * read the script back.
 */
#include "archive/save/backup.h"

#include "archive/save/backupreport.h"
#include "archive/save/commitscript.h"
#include "archive/common/connectioncount.h"
#include "archive/save/dumptablesatonce.h"
#include "archive/common/failuretext.h"
#include "archive/common/lasterror.h"
#include "archive/common/progress.h"
#include "archive/script/scriptlines.h"
#include "archive/save/preparesavesession.h"
#include "archive/save/scriptsink.h"
#include "archive/save/serverconnectionroom.h"
#include "archive/save/tablefailure.h"
#include "archive/save/tableplan.h"
#include "db/connectionsettings.h"
#include "db/mysqlconnection.h"
#include "db/mysqlresult.h"
#include "db/mysqlrow.h"
#include "platform/replacingfile.h"

#include <utility>

bool BackupArchiveIndex(const std::string& strDatabase, const std::string& strFileName)
{
    return BackupArchiveIndex(strDatabase, strFileName, nullptr, nullptr);
}

bool BackupArchiveIndex(const std::string& strDatabase, const std::string& strFileName, CProgressSink* pProgress,
                        BackupReport* pReport)
{
    // Opened before connecting, so a script that cannot be created fails the save without
    // troubling the server.
    CReplacingFile file;
    if (!file.Open(strFileName)) {
        g_strLastError = CannotCreateFileText(strFileName, file.GetFailureReason());
        return false;
    }
    CMySQLConnection connection("localhost", strDatabase);
    if (!connection.IsConnected()) {
        g_strLastError = NoConnectionText(connection.GetError());
        return false;
    }
    DumpContext context;
    context.pProgress = pProgress;
    if (!PrepareSaveSession(connection, context.nPacketLimit)) {
        g_strLastError = "Не удалось подготовить соединение: " + connection.GetError();
        return false;
    }
    std::vector<std::string> tables;
    if (!ListIndexTables(connection, tables))
        return ListingFailure(connection);
    // A database without the tables is more likely the wrong one (a timer
    // pointed at another server) than an empty archive: the script and its
    // generations stay, and the save fails so that the night says so.
    if (tables.empty()) {
        g_strLastError = NoTablesText(strDatabase);
        return false;
    }
    const long nServerRoom = ServerConnectionRoom(connection);
    // The pieces are not counted yet, so SIZE_MAX stands for them: this first figure only tells
    // PlanTables whether more than one connection is to be had.
    unsigned nConnections = SaveConnectionCount(SIZE_MAX, nServerRoom);
    std::vector<TablePlan> plans;
    if (!PlanTables(connection, tables, nConnections > 1, plans))
        return false;
    std::size_t nPieces = 0;
    for (const TablePlan& plan : plans)
        nPieces += plan.ranges.size();
    // Asked again with the real number of ranges: three tables planned in 1, 1 and 4 ranges make 6
    // pieces.
    nConnections = SaveConnectionCount(nPieces, nServerRoom);
    for (const TablePlan& plan : plans)
        context.nRowsExpected += plan.nEstimatedRows;
    if (pProgress)
        pProgress->OnSaveRowsExpected(context.nRowsExpected);
    CScriptSink script(file, strFileName);
    script.Write(ScriptLines::Head());
    context.nCount = static_cast<int>(tables.size());
    if (nConnections > 1) {
        if (!DumpTablesAtOnce(strDatabase, connection, script, plans, context, nConnections))
            return false;
    } else if (!DumpTablesInTurn(connection, script, plans, context)) {
        return false;
    }
    script.Write(ScriptLines::End(tables.size()));
    // Must come before CommitScript, which reads the written file back.
    script.Finish();
    // Filled here first, so that a failed commit leaves the caller's report as it was.
    BackupReport report;
    if (!CommitScript(file, strFileName, context.saved, report))
        return false;
    if (pReport)
        *pReport = std::move(report);
    return true;
}
