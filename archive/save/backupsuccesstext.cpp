/*
 * Builds the success message, with one further line per lost generation giving its path and the
 * text of its errno.
 */
#include "archive/save/backupreport.h"

#include "archive/common/failuretext.h"

#include <cstring>

std::string BackupSuccessText(const BackupReport& report)
{
    std::string text = "Сохранение прошло успешно";
    for (const LostGeneration& lost : report.lostGenerations)
        text += "\r\n" + GenerationNotKeptText(lost.path.string(), std::strerror(lost.nErrno));
    return text;
}
