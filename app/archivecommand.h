#pragma once

#include <cstddef>
#include <string>

class CProgressSink;

constexpr const char* kDefaultDatabase = "morkhal";
// Relative: the script lives in the current directory.
constexpr const char* kDefaultScriptFile = "morkhal_recs.sqb";

enum class EArchiveCommand { Save, Restore };

// Told when the user asks a running command to stop: a save stops at its
// next INSERT line, a restore cut short would leave half a database.
constexpr const char* kSaveStoppingText = "Сохранение отменяется";
constexpr const char* kRestoreFinishesText = "Восстановление будет доведено до конца";

// What the user is told when a command ends: the text of its message box
// (lines broken by CR LF), whether it succeeded, and how many of the text's
// last lines warn of what the command could not do beside its success.
struct CommandOutcome
{
    bool bOk = false;
    std::string strText;
    std::size_t nWarningLines = 0;
};

// Runs the save or the restore on the calling thread. A file error raises
// CFileException, as the procedures do.
CommandOutcome RunArchiveCommand(EArchiveCommand command, const std::string& strDatabase,
                                 const std::string& strFileName, CProgressSink* pProgress);
