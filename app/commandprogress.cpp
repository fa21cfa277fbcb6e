#include "app/commandprogress.h"

std::string ProgressText(const CommandProgress& progress)
{
    if (progress.command == EArchiveCommand::Save) {
        if (progress.nCount == 0)
            return "Сохранение: подключение к базе данных";
        return progress.strTable + ": " + std::to_string(progress.nIndex) + " из " +
               std::to_string(progress.nCount) + ", строк " + std::to_string(progress.nRows);
    }
    if (progress.nBytesTotal == 0)
        return "Восстановление: подключение к базе данных";
    return "Прочитано " + std::to_string(ProgressPermille(progress) / 10) + "%, команд " +
           std::to_string(progress.nStatements) + ", ошибок " + std::to_string(progress.nFailed);
}

int ProgressPermille(const CommandProgress& progress)
{
    // A save knows its tables, not its rows: the bar moves table by table.
    if (progress.command == EArchiveCommand::Save)
        return progress.nCount > 0 ? (progress.nIndex - 1) * 1000 / progress.nCount : 0;
    return progress.nBytesTotal > 0 ? static_cast<int>(progress.nBytesRead * 1000 / progress.nBytesTotal) : 0;
}
