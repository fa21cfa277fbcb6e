/*
 * Judges a script's lines one after another, first by their own text, then by what earlier lines
 * of the same part left in the members. The order of calls is thus part of the result: Check on
 * each line in turn, then MaySend before a statement goes out. A refused line changes neither the
 * counted table nor the end flag.
 */
#include "archive/script/scriptlinecheck.h"

#include "archive/script/scriptformat.h"

#include <cstring>

// The text is stored before the statement's reason is set from it, and the next refusal by this
// check replaces it.
void CScriptLineCheck::Refuse(ScriptStatement& statement, std::string strReason)
{
    m_strReason = std::move(strReason);
    statement.kind = EScriptStatement::Refused;
    statement.reason = m_strReason;
}

void CScriptLineCheck::Check(std::string_view line, long nLine, ScriptStatement& statement, std::string& strSent,
                             EScriptCheck check)
{
    using enum EScriptStatement;
    // A zero byte would silently cut the statement short.
    if (check != EScriptCheck::Head && std::memchr(line.data(), '\0', line.size())) {
        // The line is never parsed on this path, so whatever the caller's statement held before is
        // wiped first.
        statement = ScriptStatement{};
        strSent.clear();
        Refuse(statement, std::string(kNotAllowedLine) + ": нулевой байт в строке");
        return;
    }
    CheckScriptStatement(line, nLine, statement, strSent, check);
    if (statement.kind == Refused)
        return;
    if (m_bEndSeen)
        return Refuse(statement, std::string(kNotAllowedLine) + ": после строки конца скрипта");
    if (m_bOutside && !statement.table.empty())
        return Refuse(statement, std::string(kNotAllowedLine) + ": строка вне блока таблицы");
    if (!m_strBuiltTable.empty()) {
        if (!statement.table.empty() && statement.table != m_strBuiltTable)
            return Refuse(statement, std::string(kNotAllowedLine) + ": таблица другого блока");
        if (statement.table.empty() && !SetsNames(statement.kind) && statement.kind != Unlock && statement.kind != Digest)
            return Refuse(statement, std::string(kNotAllowedLine) + ": строка не на своём месте");
    }
    if (statement.kind == Insert && statement.table == m_strCountedTable)
        return Refuse(statement, std::string(kNotAllowedLine) + ": строки после счёта строк таблицы");
    // After the count of a table its INSERT lines are refused, until a DROP TABLE line starts a
    // table afresh.
    if (statement.kind == RowCount)
        m_strCountedTable = statement.table;
    else if (statement.kind == DropTable)
        m_strCountedTable.clear();
    // Reached only while the flag is still false, so this cannot unset it.
    m_bEndSeen = statement.kind == End;
}

bool CScriptLineCheck::MaySend(ScriptStatement& statement, std::size_t nSentBytes)
{
    if (statement.kind == EScriptStatement::Refused)
        return false;
    // Written through, a view would fill a table outside the set.
    if (const char* kind = statement.table.empty() ? nullptr : m_otherKindOf(statement.table)) {
        Refuse(statement, NamedStatement(std::string(kNotAllowedLine) + ": ", statement.table, " в базе данных — ") + kind);
        return false;
    }
    // One byte is added for the command byte sent ahead of the text: with a limit of 1000, 998
    // bytes pass and 999 are refused.
    if (nSentBytes + 1 >= m_nMaxPacket) {
        Refuse(statement, TooLarge(static_cast<std::int64_t>(nSentBytes), m_nMaxPacket));
        return false;
    }
    return true;
}

std::string CScriptLineCheck::TooLarge(std::int64_t nBytes, std::size_t nLimit)
{
    return "строка в " + std::to_string(nBytes) + " байт больше max_allowed_packet сервера (" +
           std::to_string(nLimit) + " байт)";
}
