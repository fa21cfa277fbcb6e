#pragma once

class CReplacingFile;
struct BackupReport;

// Puts the new script in place of the one it replaces; the earlier scripts
// are rotated as many as the settings keep, and report.lostGenerations names
// those that could not be kept. A failed write or rename of the script
// raises CFileException.
void CommitScript(CReplacingFile& file, BackupReport& report);
