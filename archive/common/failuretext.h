#pragma once

#include <string>

// The reasons a save or a restore gives when it cannot begin. Each names what
// failed and the server's or the system's own reason, so that a user who
// started the program from the menu can tell which server or folder it used.

std::string NoConnectionText(const std::string& strReason);

// The file's absolute path, as every file text names it.
std::string AbsolutePath(const std::string& strFileName);

// The script, by its absolute path.
std::string CannotCreateFileText(const std::string& strFileName, const std::string& strReason);
std::string CannotOpenFileText(const std::string& strFileName, const std::string& strReason);
// An earlier script that a save could not keep under that name.
std::string GenerationNotKeptText(const std::string& strFileName, const std::string& strReason);

// The database holds no archive-index table; nothing was written.
std::string NoTablesText(const std::string& strDatabase);

// The script a save wrote does not read back as written: at the block of the
// table from line nFrom to nTo, or (no table) at line nTo; strWhat says how.
std::string ReadBackDiffersText(const std::string& strFileName, const std::string& strTable, long nFrom, long nTo,
                                const std::string& strWhat);

// Another restore of the same database is under way.
std::string RestoreRunningText(const std::string& strDatabase);
