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

// What the user is told when a command ends: whether it succeeded; the
// success text (lines broken by CR LF) and how many of its last lines warn of
// what the command could not do beside its success; or the failure's head
// and reason.
struct CommandOutcome
{
    bool bOk = false;
    std::string strText;
    std::size_t nWarningLines = 0;
    std::string strReason;
};

// The first line of a failure of the command.
const char* FailureHead(EArchiveCommand command);
// Follows a save's failure that raised a file error: the script it would
// have replaced is as it was.
constexpr const char* kPreviousScriptKeptText = "Прежний скрипт оставлен как был";

// The text of the window's message box: a failure's reason in quotes, as the
// window has always shown it.
std::string MessageBoxText(const CommandOutcome& outcome);

// Runs the save or the restore on the calling thread. A file error raises
// CFileException, as the procedures do.
CommandOutcome RunArchiveCommand(EArchiveCommand command, const std::string& strDatabase,
                                 const std::string& strFileName, CProgressSink* pProgress);
