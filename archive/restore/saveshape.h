#pragma once

#include <set>
#include <string>
#include <string_view>

// Whether a script is line for line in the shape a save writes: its first
// line and time zone, then blocks each of DROP TABLE, SET NAMES utf8mb4,
// CREATE TABLE, SET NAMES binary, LOCK TABLES, INSERT lines, the row count
// and UNLOCK TABLES, all on the block's own table and each table in one
// block only, then the end line. Only then do its blocks leave nothing in
// force for the next and touch no table but their own, so that running
// them side by side gives the outcome of running them in order. Told the
// start of each line (at most its first 64 bytes).
class CSaveShape
{
public:
    // bWhole: head is the whole line, without its line end; bEnd: the line
    // is the script's end line.
    void See(std::string_view head, bool bWhole, bool bEnd);

    // True only for a script seen to its end line.
    bool Holds() const { return !m_bBroken && m_bEnded; }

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

    // The head goes on with exactly these bytes, whole if bWhole.
    static bool Is(std::string_view head, bool bWhole, std::string_view line);
    bool StartBlock(std::string_view head, bool bWhole);

    EState m_state = EState::Marker;
    bool m_bBroken = false;
    bool m_bEnded = false;
    std::string m_strName;  // the block's table, quoted as written
    std::set<std::string> m_names;  // in ASCII lower case, as a server may compare them
};
