#pragma once

#include "archive/save/savedblock.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CMySQLConnection;
class CProgressSink;
class CByteSink;
struct BackupReport;
struct TablePlan;

// Saves the archive-index tables of the database (16-byte names containing
// "index_") into the archive-index script. False, with g_strLastError set,
// when the script could not be written whole; the previous script is then
// left as it was. A failed write raises CFileException.
bool BackupArchiveIndex(const std::string& strDatabase, const std::string& strFileName);
// The same, telling pProgress how far it has come (it may be null) and
// filling pReport, when given, on success. A cancelled save fails with
// "Сохранение отменено".
bool BackupArchiveIndex(const std::string& strDatabase, const std::string& strFileName, CProgressSink* pProgress,
                        BackupReport* pReport);

// Appends the names of the archive-index base tables (views and sequences
// are not saved) in the server's order. False when the table list cannot be
// read.
bool ListIndexTables(CMySQLConnection& connection, std::vector<std::string>& tables);

// What the writing of the blocks knows and counts. pProgress may be null;
// nRows counts the rows written across tables, and nIndex (from 1) of
// nCount is the table being written. nPacketLimit is the server's
// max_allowed_packet: no INSERT line grows to it, counting the restore's
// doubling of backslashes.
struct DumpContext
{
    CProgressSink* pProgress = nullptr;
    std::int64_t nRows = 0;
    int nIndex = 0;
    int nCount = 0;
    std::size_t nPacketLimit = SIZE_MAX;
    // The rows expected in all, as the progress was last told.
    std::int64_t nRowsExpected = 0;
    // The blocks written, in the script's order.
    std::vector<SavedBlock> saved;
};

// Writes one table's block, read on this one connection. False, with
// g_strLastError set, when one of the table's statements fails.
bool DumpTable(CMySQLConnection& connection, CByteSink& file, const TablePlan& plan, DumpContext& context);
// The blocks of the tables one after another on the one connection, as the
// context's progress follows them.
bool DumpTablesInTurn(CMySQLConnection& connection, CByteSink& file, const std::vector<TablePlan>& plans,
                      DumpContext& context);
