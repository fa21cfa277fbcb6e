#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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
    SetNames,     // SET NAMES utf8mb4 | binary
    SetTimeZone,  // SET time_zone = '+00:00'
    Marker,       // DO 'tolmarin script', 2  (first line only)
    End,          // DO 'tolmarin script end', N
};

struct ScriptStatement
{
    EScriptStatement kind = EScriptStatement::Refused;
    // The archive-index table the statement works on, as named; empty for
    // statements without one.
    std::string table;
    // RowCount: the rows saved; End: the table blocks written.
    std::int64_t nCount = 0;
    // CreateTable: the table comes out the same whatever order its rows
    // are written in: InnoDB keeps them in the order of a primary key, and
    // no value is drawn from a sequence or checked for uniqueness by the
    // server instead of a key. (A value the server gives an AUTO_INCREMENT
    // column depends on the order too: that a save never leaves it to the
    // server is checked as the rows run.)
    bool bAnyRowOrder = false;
    // Refused: why, as the one-line reason of a failed statement.
    std::string_view reason;
};

// Checks one non-empty script line (number nLine) and builds in strSent the
// text to send for it (see CScriptLexer). The result is reused from line to
// line, so that the check allocates nothing per line.
void CheckScriptStatement(std::string_view line, long nLine, ScriptStatement& statement, std::string& strSent);
