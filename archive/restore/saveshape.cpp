/*
 * A state machine that takes one statement per line and checks that it is the one its state
 * expects. Lines before the first block lead to a fixed round of statements per table, which ends
 * at Unlock and may start over. The first line out of place, or the end line between blocks,
 * settles the answer.
 */
#include "archive/restore/saveshape.h"

#include "archive/script/scriptstatement.h"

#include <algorithm>

// Fails on a table dropped before, in ASCII lower case: after "Users", a block for "users" is
// refused.
bool CSaveShape::StartBlock(const ScriptStatement& statement)
{
    if (statement.kind != EScriptStatement::DropTable)
        return false;
    m_strTable = statement.table;
    std::string folded = statement.table;
    std::transform(folded.begin(), folded.end(), folded.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    return m_tables.insert(std::move(folded)).second;
}

void CSaveShape::See(const ScriptStatement& statement, bool bEmpty, bool bEnd)
{
    if (Settled())
        return;
    // Empty lines are passed over, save as the first line, where Refused breaks the shape.
    if (bEmpty && m_state != EState::Marker)
        return;
    using enum EScriptStatement;
    const EScriptStatement kind = bEmpty ? Refused : statement.kind;
    const bool bOwnTable = statement.table == m_strTable;
    bool bGood = false;
    switch (m_state) {
    case EState::Marker:
        bGood = kind == Marker;
        m_state = EState::Header;
        break;
    case EState::Header:
        if (kind == SetTimeZone)
            return;
        // A block or the end line may follow the header at once, but a Digest only a finished
        // block.
        [[fallthrough]];
    case EState::Unlocked:
        if (m_state == EState::Unlocked && kind == Digest)
            return;
        if (bEnd) {
            m_bEnded = true;
            return;
        }
        bGood = StartBlock(statement);
        m_state = EState::Dropped;
        break;
    case EState::Dropped:
        bGood = kind == TextNames;
        m_state = EState::TextNames;
        break;
    case EState::TextNames:
        bGood = kind == CreateTable && bOwnTable;
        m_state = EState::Created;
        break;
    case EState::Created:
        bGood = kind == BinaryNames;
        m_state = EState::BinaryNames;
        break;
    case EState::BinaryNames:
        bGood = kind == LockTable && bOwnTable;
        m_state = EState::Locked;
        break;
    case EState::Locked:
        if (kind == Insert && bOwnTable)
            return;
        bGood = kind == RowCount && bOwnTable;
        m_state = EState::Counted;
        break;
    case EState::Counted:
        bGood = kind == Unlock;
        m_state = EState::Unlocked;
        break;
    }
    // The state has moved on even after a wrong line, which does no harm, as Settled() then stops
    // every later call.
    m_bBroken = !bGood;
}
