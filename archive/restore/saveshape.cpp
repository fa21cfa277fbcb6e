#include "archive/restore/saveshape.h"

#include <algorithm>

namespace {

constexpr std::string_view kDrop = "DROP TABLE IF EXISTS ";

}  // namespace

bool CSaveShape::Is(std::string_view head, bool bWhole, std::string_view line)
{
    return bWhole && head == line;
}

bool CSaveShape::StartBlock(std::string_view head, bool bWhole)
{
    if (!bWhole || !head.starts_with(kDrop) || !head.ends_with(';'))
        return false;
    // A name quoted as a save quotes it: a backtick inside is doubled.
    std::string_view name = head.substr(kDrop.size(), head.size() - kDrop.size() - 1);
    if (name.size() < 2 || name.front() != '`' || name.back() != '`')
        return false;
    for (std::size_t i = 1; i + 1 < name.size(); ++i)
        if (name[i] == '`' && name[++i] != '`')
            return false;
    m_strName = name;
    std::string folded(name);
    std::transform(folded.begin(), folded.end(), folded.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    return m_names.insert(std::move(folded)).second;
}

void CSaveShape::See(std::string_view head, bool bWhole, bool bEnd)
{
    if (m_bBroken || m_bEnded)
        return;
    // Empty lines run nowhere.
    if (bWhole && head.empty() && m_state != EState::Marker)
        return;
    bool bGood = false;
    const std::string& name = m_strName;
    switch (m_state) {
    case EState::Marker:
        bGood = Is(head, bWhole, "DO 'tolmarin script', 2;");
        m_state = EState::Header;
        break;
    case EState::Header:
        if (Is(head, bWhole, "SET time_zone = '+00:00';"))
            return;
        [[fallthrough]];
    case EState::Unlocked:
        if (bEnd) {
            m_bEnded = true;
            return;
        }
        bGood = StartBlock(head, bWhole);
        m_state = EState::Dropped;
        break;
    case EState::Dropped:
        bGood = Is(head, bWhole, "SET NAMES utf8mb4;");
        m_state = EState::TextNames;
        break;
    case EState::TextNames:
        bGood = head.starts_with("CREATE TABLE " + name + " (");
        m_state = EState::Created;
        break;
    case EState::Created:
        bGood = Is(head, bWhole, "SET NAMES binary;");
        m_state = EState::BinaryNames;
        break;
    case EState::BinaryNames:
        bGood = Is(head, bWhole, "LOCK TABLES " + name + " WRITE;");
        m_state = EState::Locked;
        break;
    case EState::Locked:
        if (head.starts_with("INSERT INTO " + name + " "))
            return;
        bGood = head.starts_with("SELECT COUNT(*) FROM " + name + " HAVING ");
        m_state = EState::Counted;
        break;
    case EState::Counted:
        bGood = Is(head, bWhole, "UNLOCK TABLES;");
        m_state = EState::Unlocked;
        break;
    }
    m_bBroken = !bGood;
}
