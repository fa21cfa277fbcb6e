/*
 * Puts together the Russian texts a failed save or restore shows; no function here keeps state or
 * touches the database. Texts about a file pass its name through AbsolutePath, so that a relative
 * name is shown with the folder it was resolved against.
 */
#include "archive/common/failuretext.h"

#include <filesystem>
#include <string_view>

std::string AbsolutePath(const std::string& strFileName)
{
    // With an error_code, absolute() reports a failure here instead of throwing, and the name is
    // then shown as it was given. The normalising works on the text alone: ../b.sql seen from
    // /srv/a becomes /srv/b.sql, and symbolic links are not resolved.
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(strFileName, error);
    return error ? strFileName : path.lexically_normal().string();
}

namespace {

std::string FileText(const char* pszWhat, const std::string& strFileName, const std::string& strReason)
{
    return std::string(pszWhat) + " " + AbsolutePath(strFileName) + ": " + strReason;
}

}  // namespace

std::string NoConnectionText(const std::string& strReason)
{
    std::string text = "Нет соединения с базой данных: " + strReason;
    // The server's words for a refused login, as it names the user it refused.
    constexpr std::string_view kRefused = "Access denied for user '";
    // The advice is added only to a reason that begins with exactly these words; one worded
    // otherwise goes out unchanged.
    if (!strReason.starts_with(kRefused))
        return text;
    // The search starts behind the opening quote, so 'backup'@'localhost' yields backup. Without a
    // closing quote and @ there is no name to show, and the plain text is returned.
    const std::size_t nUserEnd = strReason.find("'@", kRefused.size());
    if (nUserEnd == std::string::npos)
        return text;
    return text + ". Сервер не впустил пользователя MariaDB " + strReason.substr(kRefused.size(), nUserEnd - kRefused.size()) +
           ": запустите Tolmarin через sudo (root сервера Debian входит через сокет от root системы) или укажите "
           "своего пользователя MariaDB строкой user= в группе [client] файла ~/.my.cnf";
}

std::string CannotCreateFileText(const std::string& strFileName, const std::string& strReason)
{
    return FileText("Не удалось создать файл", strFileName, strReason);
}

std::string CannotOpenFileText(const std::string& strFileName, const std::string& strReason)
{
    return FileText("Не удалось открыть файл", strFileName, strReason);
}

std::string GenerationNotKeptText(const std::string& strFileName, const std::string& strReason)
{
    return FileText("Прежний скрипт не сохранён как", strFileName, strReason);
}

std::string NoTablesText(const std::string& strDatabase)
{
    return "Таблицы архива не найдены в базе данных `" + strDatabase +
           "`; прежний скрипт и его поколения оставлены как были";
}

std::string ReadBackDiffersText(const std::string& strFileName, const std::string& strTable, long nFrom, long nTo,
                                const std::string& strWhat)
{
    std::string where = strTable.empty() ? "строка " + std::to_string(nTo)
                                         : "блок таблицы `" + strTable + "`, строки " + std::to_string(nFrom) + "–" +
                                               std::to_string(nTo);
    return "Скрипт " + AbsolutePath(strFileName) + " после записи прочитан не таким, каким записан (" + where +
           ": " + strWhat + "); прежний скрипт и его поколения оставлены как были";
}

std::string RestoreRunningText(const std::string& strDatabase)
{
    return "Базу данных `" + strDatabase + "` сейчас восстанавливает другой Tolmarin; скрипт не выполнялся";
}
