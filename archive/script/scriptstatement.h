#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The statements a script may hold; anything else is refused.
enum class EScriptStatement
{
    Refused,
    DropTable,    // DROP TABLE IF EXISTS `T`
    CreateTable,  // CREATE TABLE `T` (...) [table options]
    LockTable,    // LOCK TABLES `T` WRITE
    Insert,       // INSERT INTO `T` [(`c`, ...)] VALUES (literals), ...
    Unlock,       // UNLOCK TABLES
    RowCount,     // SELECT COUNT(*) FROM `T` HAVING COUNT(*) <> N
    TextNames,    // SET NAMES utf8mb4
    BinaryNames,  // SET NAMES binary
    SetTimeZone,  // SET time_zone = '+00:00'
    Marker,       // DO 'tolmarin script', 2  (first line only)
    End,          // DO 'tolmarin script end', N
    Digest,       // DO 'tolmarin block', '<16 hex digits>' 
};

struct ScriptStatement
{
    EScriptStatement kind = EScriptStatement::Refused;
    // The archive-index table the statement works on, as named; empty for
    // statements without one.
    std::string table;
    // Digest: the digest the line states.
    std::uint64_t nDigest = 0;
    // Where the table's quoted name stands, in the line and in the text to
    // send alike (no literal comes before it).
    std::size_t nTableAt = 0;
    std::size_t nTableSize = 0;
    // RowCount: the rows saved; End: the table blocks written; Marker: the
    // format.
    std::int64_t nCount = 0;
    // Insert: where its row groups begin in the line (just after VALUES),
    // and whether it names its columns.
    std::size_t nRowsAt = 0;
    bool bNamesColumns = false;
    // CreateTable: the table comes out the same whatever order its rows
    // are written in: InnoDB keeps them in the order of a primary key, and
    // no value is drawn from a sequence or checked for uniqueness by the
    // server instead of a key. (A value the server gives an AUTO_INCREMENT
    // column depends on the order too: that a save never leaves it to the
    // server is checked as the rows run.)
    bool bAnyRowOrder = false;
    // CreateTable: a column of the line is AUTO_INCREMENT, as a save writes
    // it (SERIAL, which only a hand can write, is not told).
    bool bNumbered = false;
    // CreateTable: the table refers to another by a foreign key, and the
    // tables it names so.
    bool bReferences = false;
    std::vector<std::string> references;
    // Refused: why, as the one-line reason of a failed statement.
    std::string_view reason;
};

// The reason of a refused line, and the head of every more precise one.
inline constexpr std::string_view kNotAllowedLine = "команда не допускается в скрипте";

enum class EScriptCheck
{
    Whole,  // every byte, and strSent complete
    Head,   // what the line is: the rows of an INSERT are not read, strSent is not the text to send
    Unsent, // every byte, and strSent left empty: an INSERT's rows that go bound need no text
};

// Checks one non-empty script line (number nLine) and builds in strSent the
// text to send for it (see CScriptLexer). The result is reused from line to
// line, so that the check allocates nothing per line. The one reading of a
// line: what a restore plans and what it runs are told by it alike.
void CheckScriptStatement(std::string_view line, long nLine, ScriptStatement& statement, std::string& strSent,
                          EScriptCheck check = EScriptCheck::Whole);

// Whether the statement sets the names the values are read in.
inline bool SetsNames(EScriptStatement kind)
{
    return kind == EScriptStatement::TextNames || kind == EScriptStatement::BinaryNames;
}

// Whether only a script of the format that proves itself whole holds the
// statement (besides its first line): one that holds it is checked as such
// even without its first line.
inline bool OfTheFormatThatProvesItself(EScriptStatement kind)
{
    using enum EScriptStatement;
    return SetsNames(kind) || kind == SetTimeZone || kind == Digest || kind == RowCount || kind == End;
}
