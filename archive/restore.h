#pragma once

#include <string>

class CProgressSink;

// Rebuilds the archive-index tables from the script, creating the database
// when it is missing. Every line runs, in file order, on one connection.
// False, with g_strLastError set, when the server or the script cannot be
// reached or any statement failed; a failed read raises CFileException.
bool RestoreArchiveIndex(const std::string& strDatabase, const std::string& strFileName);
// The same, telling pProgress (which may be null) how far it has come.
bool RestoreArchiveIndex(const std::string& strDatabase, const std::string& strFileName, CProgressSink* pProgress);
