/*
 * Follows a table block line by line as a state machine: See takes a line and Next gives the state
 * after it. A line that may be absent costs only m_bAsSaved, which never returns to true; a line
 * out of place leads to Broken, which no line leaves.
 */
#include "archive/restore/blockgrammar.h"

#include "archive/script/scriptstatement.h"

CBlockGrammar::EState CBlockGrammar::Next(const ScriptStatement& statement)
{
    using enum EScriptStatement;
    const EScriptStatement kind = statement.kind;
    const bool bOwn = statement.table == m_strTable;
    switch (m_state) {
    case EState::Dropped:
        if (kind == TextNames)
            return EState::TextNames;
        // The line is then judged as if TextNames had been passed, so CREATE TABLE straight after
        // DROP TABLE is accepted.
        m_bAsSaved = false;
        [[fallthrough]];
    case EState::TextNames:
        return kind == CreateTable && bOwn ? EState::Created : EState::Broken;
    case EState::Created:
        if (kind == BinaryNames)
            return EState::BinaryNames;
        m_bAsSaved = false;
        [[fallthrough]];
    case EState::BinaryNames:
        return kind == LockTable && bOwn ? EState::Rows : EState::Broken;
    case EState::Rows:
        if (kind == Insert && bOwn)
            return EState::Rows;
        if (kind == RowCount && bOwn)
            return EState::Counted;
        // Scripts of the first format have no row count.
        m_bAsSaved = false;
        // Only version 0 may unlock without a row count.
        return kind == Unlock && m_nVersion == 0 ? EState::Unlocked : EState::Broken;
    case EState::Counted:
        return kind == Unlock ? EState::Unlocked : EState::Broken;
    case EState::Unlocked:
        if (kind == Digest)
            return EState::Digested;
        m_bAsSaved = false;
        return kind == Unlock ? EState::Unlocked : EState::Broken;
    case EState::Digested:
    case EState::Broken:
        return EState::Broken;
    }
    return EState::Broken;
}

void CBlockGrammar::See(const ScriptStatement& statement)
{
    m_state = Next(statement);
    // Stays set even if a later line breaks the block.
    m_bHeadDone = m_bHeadDone || m_state == EState::Rows;
    m_bAsSaved = m_bAsSaved && m_state != EState::Broken;
}
