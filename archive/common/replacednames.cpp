#include "archive/common/replacednames.h"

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

bool IsReplacementName(std::string_view name)
{
    return name.starts_with(kBuildPrefix) || name.starts_with(kOldPrefix);
}

std::string_view TableOfOldName(std::string_view name)
{
    return name.starts_with(kOldPrefix) ? name.substr(kOldPrefix.size()) : std::string_view();
}
