#pragma once

#include <string>

class CReplacingFile;

// Puts the new script in place of the one it replaces. When bTablesGone (the
// database held no archive-index table, the old script did), the old script
// is kept as the previous generation and its path returned; otherwise the
// earlier scripts are rotated as many as the settings keep, and the path
// returned is empty. A failed write or rename raises CFileException.
std::string CommitScript(CReplacingFile& file, bool bTablesGone);
