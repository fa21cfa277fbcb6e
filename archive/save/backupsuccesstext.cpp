/*
 * Builds the message by appending to one string, each further line bringing its own leading CRLF.
 */
#include "archive/save/backupreport.h"

#include "archive/common/failuretext.h"

#include <cstring>

std::string BackupSuccessText(const BackupReport& report)
{
    std::string text = "Сохранение прошло успешно";
    if (report.nTables == 0) {
        text += "\r\nТаблицы архива не найдены";
        if (!report.strPrevious.empty())
            text += "; прежний скрипт сохранён в " + report.strPrevious;
    }
    // strerror may reuse its buffer, so each reason goes into the text before the next call.
    for (const LostGeneration& lost : report.lostGenerations)
        text += "\r\n" + GenerationNotKeptText(lost.path.string(), std::strerror(lost.nErrno));
    return text;
}
