#pragma once

#include "archive/script/scriptstatement.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Every reason a restore refuses a script line for: the line itself
// (CheckScriptStatement), where it stands in the part of the script being
// run, and what the server holds. What runs a script runs only the lines it
// accepts, and keeps none of its own. One for each part of a script that
// runs on a session, its lines told in order.
class CScriptLineCheck
{
public:
    // What a name is in the database when it is no base table a script may
    // write to (a view, a sequence), null otherwise; and the server's
    // largest statement.
    using OtherKind = std::function<const char*(const std::string&)>;
    CScriptLineCheck(OtherKind otherKindOf, std::size_t nMaxPacket)
        : m_otherKindOf(std::move(otherKindOf)), m_nMaxPacket(nMaxPacket)
    {
    }

    // For a block whose table is built beside the live one: a statement on
    // any other table, or a session line a block never holds, is refused,
    // so that nothing but the table being built changes until it is swapped in.
    void BuildAs(const std::string& strTable) { m_strBuiltTable = strTable; }
    const std::string& BuiltTable() const { return m_strBuiltTable; }

    // For the lines before the first block and after the last: none of them
    // may work on a table, which only a block builds beside the live one.
    void OutsideBlocks() { m_bOutside = true; }

    // Reads line nLine (not empty) and refuses it where it stands: a zero
    // byte in it, a table not the block's or outside any block, a session
    // line out of its place,
    // a line after the end line, rows of a table after its row count.
    void Check(std::string_view line, long nLine, ScriptStatement& statement, std::string& strSent,
               EScriptCheck check);

    // Right before a checked statement is sent as text of nSentBytes (0:
    // its rows go bound): refuses it when the server holds its table as
    // another kind of object, through which it would write, or when the
    // server cannot take the text. False when refused.
    bool MaySend(ScriptStatement& statement, std::size_t nSentBytes);

    // Why a line of nBytes is refused by a server that takes statements of
    // fewer than nLimit bytes.
    static std::string TooLarge(std::int64_t nBytes, std::size_t nLimit);

private:
    void Refuse(ScriptStatement& statement, std::string strReason);

    OtherKind m_otherKindOf;
    std::size_t m_nMaxPacket;
    std::string m_strBuiltTable;
    // The table whose row-count line passed last: rows after it would go
    // uncounted.
    std::string m_strCountedTable;
    bool m_bEndSeen = false;
    bool m_bOutside = false;
    // The text a reason of this check's own points into.
    std::string m_strReason;
};
