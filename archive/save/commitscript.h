#pragma once

class CReplacingFile;
struct BackupReport;

// Puts the new script in place of the one it replaces. When bTablesGone (the
// database held no archive-index table, the old script did), the old script
// is kept as the previous generation and report.strPrevious names it;
// otherwise the earlier scripts are rotated as many as the settings keep,
// and report.lostGenerations names those that could not be kept. A failed
// write or rename of the script raises CFileException.
void CommitScript(CReplacingFile& file, bool bTablesGone, BackupReport& report);
