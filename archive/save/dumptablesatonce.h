#pragma once

#include <string>
#include <vector>

class CMySQLConnection;
class CReplacingFile;
struct DumpContext;

// Writes the blocks of the tables into the file in their order, as
// DumpTable one after another would, while reading up to nConnections
// tables at once: this thread's connection writes the next block straight
// into the file, further connections read the blocks after it into spools
// (memory, then an unnamed file beside the script) that are copied in when
// their turn comes. No more blocks wait than there are further connections.
// False, with g_strLastError set, when a table failed (the first failing
// one in table order) or the save was cancelled; a failed write raises
// CFileException once every connection has stopped.
bool DumpTablesAtOnce(const std::string& strDatabase, const std::string& strFileName, CMySQLConnection& connection,
                      CReplacingFile& file, const std::vector<std::string>& tables, DumpContext& context,
                      unsigned nConnections);
