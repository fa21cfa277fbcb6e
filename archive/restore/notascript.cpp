/*
 * Turns what the plan found into the reason a file is refused, led by the file's absolute path.
 */
#include "archive/restore/notascript.h"

#include "archive/common/failuretext.h"
#include "archive/restore/restoreplan.h"

namespace {

std::string Head(const std::string& strFileName)
{
    return "Файл не является скриптом: " + AbsolutePath(strFileName) + ": ";
}

}  // namespace

std::string NotARegularFile(const std::string& strFileName)
{
    return Head(strFileName) + "это не обычный файл";
}

std::string NotAScript(const RestorePlan& plan, const std::string& strFileName)
{
    const std::string head = Head(strFileName);
    // Tested first, so that an empty file gets its own reason whatever nNotScriptLine holds;
    // there, 0 means a script and a negative value only blank lines.
    if (plan.nSize == 0)
        return head + "он пуст";
    if (plan.nNotScriptLine == 0)
        return {};
    if (plan.nNotScriptLine < 0)
        return head + "в нём только пустые строки";
    return head + "строка " + std::to_string(plan.nNotScriptLine) + " не строка скрипта (" + plan.strNotScript + ")";
}
