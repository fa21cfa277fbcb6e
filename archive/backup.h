#pragma once

#include <string>
#include <vector>

class CMySQLConnection;
class CReplacingFile;

// Saves the archive-index tables of the database (16-byte names containing
// "index_") into the archive-index script. False, with g_strLastError set,
// when the script could not be written whole; the previous script is then
// left as it was. A failed write raises CFileException.
bool BackupArchiveIndex(const std::string& strDatabase, const std::string& strFileName);

// Appends the archive-index table names in the server's order. False when
// the table list cannot be read.
bool ListIndexTables(CMySQLConnection& connection, std::vector<std::string>& tables);

// Write one table's block, or its LOCK ... UNLOCK part. False, with
// g_strLastError set, when one of the table's statements fails.
bool DumpTable(CMySQLConnection& connection, CReplacingFile& file, const std::string& strTable);
bool DumpTableData(CMySQLConnection& connection, CReplacingFile& file, const std::string& strTable);
