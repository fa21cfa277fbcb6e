#pragma once

#include <string_view>

// Whether a table is one the save and the restore work on: its name is 16
// bytes long and holds "index_" anywhere, in that case.
bool IsArchiveIndexName(std::string_view name);
