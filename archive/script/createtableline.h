#pragma once

#include <string>
#include <string_view>

// Turns the server's SHOW CREATE TABLE text into the script's CREATE line
// (without the ";\r\n"): line breaks between clauses become single spaces,
// and string literals lose the server's backslash escapes, since the
// restore doubles every backslash inside a literal. A literal that then
// holds a byte one line cannot carry, or bytes that are not UTF-8, becomes
// a hex literal where an expression may stand. False, with strWhy set,
// when the definition cannot be carried on one line.
bool AppendCreateTableLine(std::string& out, std::string_view definition, std::string& strWhy);
