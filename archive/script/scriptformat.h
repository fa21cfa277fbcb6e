#pragma once

#include <string>
#include <string_view>

class CMySQLResult;

// How one column's values are written into the archive-index script.
enum class EValueForm
{
    Number,  // the server's text, unquoted
    Quoted,  // between single quotes, quotes doubled
    Temporal,  // quoted too; dates and times never hold a byte to double
    Hex,     // 0x and the bytes in hex: raw binary types
};

EValueForm ValueFormOf(const CMySQLResult& result, int nIndex);

// `name`, with backticks inside doubled.
void AppendName(std::string& out, std::string_view name);

// head, then `name` quoted as above, then tail.
std::string NamedStatement(std::string_view head, std::string_view name, std::string_view tail = {});

// A value in the given form. A quoted text that a script line cannot carry
// (zero byte, CR, LF, 0x1A) is written as a hex literal instead.
void AppendValue(std::string& out, std::string_view value, EValueForm form);
