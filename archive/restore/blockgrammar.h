#pragma once

#include <string>

struct ScriptStatement;

// The one grammar of a table block: DROP TABLE, SET NAMES utf8mb4, CREATE
// TABLE, SET NAMES binary, LOCK TABLES, INSERT lines, the row count, UNLOCK
// TABLES and the digest line, each on the block's own table, as a save
// writes them; told its lines one by one (after its DROP TABLE, empty ones
// left out), as CheckScriptStatement reads them. Scripts of earlier formats
// lack some of them (the SET NAMES lines and the row count before format 2,
// the digest before format 3): such a block still follows the grammar, but
// is not as a save writes it now.
class CBlockGrammar
{
public:
    enum class EState
    {
        Dropped,
        TextNames,
        Created,
        BinaryNames,
        Rows,  // locked, the rows follow
        Counted,
        Unlocked,
        Digested,
        Broken,
    };

    CBlockGrammar(std::string strTable, long nVersion) : m_strTable(std::move(strTable)), m_nVersion(nVersion) {}

    void See(const ScriptStatement& statement);

    EState State() const { return m_state; }
    // Its head ran to its LOCK TABLES: its table can be built beside.
    bool HeadDone() const { return m_bHeadDone; }
    // It holds its rows to the end, as its format has them.
    bool Complete() const { return m_state == (m_nVersion >= 3 ? EState::Digested : EState::Unlocked); }
    // Every line so far is where a save of the newest formats writes it,
    // and it may end here (its UNLOCK TABLES seen, its digest line or not).
    bool EndsAsSaved() const
    {
        return m_bAsSaved && (m_state == EState::Unlocked || m_state == EState::Digested);
    }
    // Every line so far is where a save of the newest formats writes it.
    bool AsSaved() const { return m_bAsSaved; }

private:
    EState Next(const ScriptStatement& statement);

    std::string m_strTable;
    long m_nVersion;
    EState m_state = EState::Dropped;
    bool m_bHeadDone = false;
    bool m_bAsSaved = true;
};
