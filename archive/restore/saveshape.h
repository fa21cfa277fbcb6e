#pragma once

#include <set>
#include <string>

struct ScriptStatement;

// Whether a script is line for line in the shape a save writes (see
// RestorePlan), told each of its lines as CheckScriptStatement reads them,
// so that the shape is the one of the statements that run.
class CSaveShape
{
public:
    // bEmpty: an empty line, which runs nowhere; bEnd: the script's end line.
    void See(const ScriptStatement& statement, bool bEmpty, bool bEnd);

    // True only for a script seen to its end line.
    bool Holds() const { return !m_bBroken && m_bEnded; }
    // A line out of the shape, or the end line, was seen: no line after it
    // changes the answer.
    bool Settled() const { return m_bBroken || m_bEnded; }

private:
    enum class EState
    {
        Marker,
        Header,
        Dropped,
        TextNames,
        Created,
        BinaryNames,
        Locked,
        Counted,
        Unlocked,
    };

    bool StartBlock(const ScriptStatement& statement);

    EState m_state = EState::Marker;
    bool m_bBroken = false;
    bool m_bEnded = false;
    std::string m_strTable;  // the block's table
    std::set<std::string> m_tables;  // in ASCII lower case, as a server may compare them
};
