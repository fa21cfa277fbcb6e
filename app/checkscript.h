#pragma once

#include <string>

// What a check of a script found: a line per table block (LF ended), and the
// verdict, one line; bWhole when every proof the script carries holds.
struct ScriptCheck
{
    bool bWhole = false;
    std::string strTables;
    std::string strVerdict;
};

// Reads the script as a restore would, with no server, and checks each
// block's digest and row count and the end line, as far as its format
// carries them. A failed read raises CFileException.
ScriptCheck CheckScript(const std::string& strFileName);
