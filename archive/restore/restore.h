#pragma once

#include <string>

class CProgressSink;

// Rebuilds the archive-index tables from the script, creating the database
// when it is missing. A file that is no script is refused before anything
// runs. Each line is checked first: only the statements a save writes, on
// archive-index tables of this database, ever reach the server; any other
// line fails on its own and the rest still runs. Each table is built apart
// and replaces the live one whole only once its block ran clean (see
// RestorePlan and SwapInBuiltTable), so that a restore that cannot finish
// leaves every table as it was or as restored. A script that marks itself
// as whole (its first line) must show every table's rows and its end line,
// or it is reported incomplete. False, with g_strLastError set, when the
// server or the script cannot be reached, the file is no script, the
// session cannot be set up (then nothing runs), any statement failed or the
// script is incomplete; a failed read raises CFileException.
bool RestoreArchiveIndex(const std::string& strDatabase, const std::string& strFileName);
// The same, telling pProgress (which may be null) how far it has come.
bool RestoreArchiveIndex(const std::string& strDatabase, const std::string& strFileName, CProgressSink* pProgress);
