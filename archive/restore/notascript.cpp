#include "archive/restore/notascript.h"

#include "archive/common/failuretext.h"
#include "archive/restore/restoreplan.h"

std::string NotAScript(const RestorePlan& plan, const std::string& strFileName)
{
    const std::string head = "Файл не является скриптом: " + AbsolutePath(strFileName) + ": ";
    if (plan.nSize == 0)
        return head + "он пуст";
    if (plan.nNotScriptLine == 0)
        return {};
    if (plan.nNotScriptLine < 0)
        return head + "в нём только пустые строки";
    return head + "строка " + std::to_string(plan.nNotScriptLine) + " не строка скрипта (" + plan.strNotScript + ")";
}
