#pragma once

#include <gtest/gtest.h>
#include <string>
#include <vector>

using ScriptLines = std::vector<std::string>;

// A script's first lines, of format nVersion, and its last.
inline ScriptLines ScriptHead(int nVersion = 2)
{
    return {"DO 'tolmarin script', " + std::to_string(nVersion) + ";", "SET time_zone = '+00:00';"};
}
inline std::string ScriptEnd(int nTables)
{
    return "DO 'tolmarin script end', " + std::to_string(nTables) + ";";
}

// A table's lines as a save writes them, up to its UNLOCK TABLES: table is
// its name between the backticks, definition what follows its name in the
// CREATE line, each of inserts the row groups of one INSERT line, which
// insertHead (when given) begins, and nRows the count the block checks.
inline ScriptLines BlockBody(const std::string& table, const std::string& definition, const ScriptLines& inserts,
                             long nRows, const std::string& insertHead = "")
{
    const std::string name = "`" + table + "`";
    ScriptLines lines = {"DROP TABLE IF EXISTS " + name + ";", "SET NAMES utf8mb4;",
                         "CREATE TABLE " + name + " " + definition + ";", "SET NAMES binary;",
                         "LOCK TABLES " + name + " WRITE;"};
    for (const std::string& groups : inserts)
        lines.push_back((insertHead.empty() ? "INSERT INTO " + name + " VALUES " : insertHead) + groups + ";");
    lines.push_back("SELECT COUNT(*) FROM " + name + " HAVING COUNT(*) <> " + std::to_string(nRows) + ";");
    lines.push_back("UNLOCK TABLES;");
    return lines;
}

// A block of a script of the format before the blocks' digests: its body
// and the two empty lines that end it.
inline ScriptLines BlockLines(const std::string& table, const std::string& definition, const ScriptLines& inserts,
                              long nRows)
{
    ScriptLines lines = BlockBody(table, definition, inserts, nRows);
    lines.insert(lines.end(), {"", ""});
    return lines;
}

inline void Append(ScriptLines& lines, const ScriptLines& more)
{
    lines.insert(lines.end(), more.begin(), more.end());
}

// The lines as the script's text, each ended as a save ends it.
inline std::string ScriptText(const ScriptLines& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

// The text with the first `what` in it replaced; a test failure when there is none.
inline std::string Replaced(std::string text, const std::string& what, const std::string& with)
{
    std::size_t at = text.find(what);
    EXPECT_NE(at, std::string::npos) << what;
    if (at != std::string::npos)
        text.replace(at, what.size(), with);
    return text;
}

// A script a save writes, as the format before the blocks' digests has it:
// without its digest lines, so that its lines may be edited and still run.
inline std::string WithoutDigests(const std::string& script)
{
    std::string older;
    std::size_t start = 0;
    while (start < script.size()) {
        std::size_t end = script.find('\n', start);
        end = end == std::string::npos ? script.size() : end + 1;
        const std::string line = script.substr(start, end - start);
        if (line == "DO 'tolmarin script', 3;\r\n")
            older += "DO 'tolmarin script', 2;\r\n";
        else if (!line.starts_with("DO 'tolmarin block', '"))
            older += line;
        start = end;
    }
    return older;
}
