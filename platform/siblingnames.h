#pragma once

#include <string>
#include <string_view>

// The names of the files a save keeps beside its target: the temporaries it
// writes before the target is replaced, and the previous generation. Both fit
// the directory's name limit however long the target's name is. A temporary
// carries a digest of the target's whole name, so that those of one target are
// told apart from another's that begins the same.
class CSiblingNames
{
public:
    CSiblingNames() = default;
    CSiblingNames(std::string_view targetName, long nNameMax);

    // A fresh name, unique with high probability.
    std::string NewTemporary() const;
    bool IsTemporary(std::string_view name) const;
    const std::string& GetPrevious() const { return m_strPrevious; }

private:
    std::string m_strTemporaryPrefix;
    std::string m_strPrevious;
};
