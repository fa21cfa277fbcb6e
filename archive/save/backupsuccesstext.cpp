#include "archive/save/backupreport.h"

std::string BackupSuccessText(const BackupReport& report)
{
    std::string text = "Сохранение прошло успешно";
    if (report.nTables == 0) {
        text += "\r\nТаблицы архива не найдены";
        if (!report.strPrevious.empty())
            text += "; прежний скрипт сохранён в " + report.strPrevious;
    }
    return text;
}
