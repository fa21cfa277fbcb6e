#pragma once

#include <string>
#include <string_view>

// The names a restore builds a table under, and keeps the table it replaces
// under for the moment of the swap. Neither is an archive-index name (neither
// is 16 bytes long), so no save takes such a table and no script line can
// name one.
std::string BuildName(std::string_view table);
std::string OldName(std::string_view table);

// Whether the name is one of those.
bool IsReplacementName(std::string_view name);

// The table a name of OldName stands for; empty for any other name.
std::string_view TableOfOldName(std::string_view name);
