#pragma once

#include "archive/save/savedblock.h"

#include <string>
#include <vector>

class CReplacingFile;
struct BackupReport;

// Puts the new script (strFileName) in place of the one it replaces once it
// is on disk and reads back as the blocks saved; the earlier scripts are then
// rotated as many as the settings keep, and report.lostGenerations names
// those that could not be kept. False, with g_strLastError set, when the
// script read back differs: the previous script and its generations stay. A
// failed write, read or rename of the script raises CFileException.
bool CommitScript(CReplacingFile& file, const std::string& strFileName, const std::vector<SavedBlock>& saved,
                  BackupReport& report);
