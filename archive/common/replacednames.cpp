#include "archive/common/replacednames.h"

#include "archive/common/archiveindexname.h"

namespace {

constexpr std::string_view kBuildPrefix = "tolmarin_new_";
constexpr std::string_view kOldPrefix = "tolmarin_old_";

std::string Prefixed(std::string_view prefix, std::string_view table)
{
    std::string name(prefix);
    name.append(table);
    return name;
}

}  // namespace

std::string BuildName(std::string_view table)
{
    return Prefixed(kBuildPrefix, table);
}

std::string OldName(std::string_view table)
{
    return Prefixed(kOldPrefix, table);
}

// Only a prefix before an archive-index name: a table of the user's own that
// merely starts like one is none of the restore's.
bool IsReplacementName(std::string_view name)
{
    for (std::string_view prefix : {kBuildPrefix, kOldPrefix})
        if (name.starts_with(prefix) && IsArchiveIndexName(name.substr(prefix.size())))
            return true;
    return false;
}

std::string_view TableOfOldName(std::string_view name)
{
    if (!name.starts_with(kOldPrefix) || !IsArchiveIndexName(name.substr(kOldPrefix.size())))
        return {};
    return name.substr(kOldPrefix.size());
}
