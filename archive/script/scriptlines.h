#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The lines of the format, each written here and read (CheckScriptStatement)
// from the same texts, so that the save and the restore cannot come to mean
// different lines. Every line a save writes ends in kLineEnd.
namespace ScriptLines {

// What ends every statement's line.
inline constexpr std::string_view kStatementLineEnd = ";\r\n";
inline constexpr std::string_view kStatementEnd = kStatementLineEnd.substr(0, 1);
inline constexpr std::string_view kLineEnd = kStatementLineEnd.substr(1);

// The format a save writes, in its first line, and the oldest one with a
// first line: 2, the first to prove itself whole; 3 adds each block's digest.
inline constexpr std::int64_t kFormat = 3;
inline constexpr std::int64_t kOldestFormat = 2;

inline constexpr std::string_view kMarkerHead = "DO 'tolmarin script', ";
inline constexpr std::string_view kEndHead = "DO 'tolmarin script end', ";
// A block's digest (CBlockDigest) in 16 lowercase hex digits, between these.
inline constexpr std::string_view kDigestHead = "DO 'tolmarin block', '";
inline constexpr std::string_view kDigestTail = "';";
inline constexpr std::string_view kTimeZone = "SET time_zone = '+00:00';";
// The definition is UTF-8 text, the values after it their columns' own bytes.
inline constexpr std::string_view kTextNames = "SET NAMES utf8mb4;";
inline constexpr std::string_view kBinaryNames = "SET NAMES binary;";
inline constexpr std::string_view kDropHead = "DROP TABLE IF EXISTS ";
inline constexpr std::string_view kCreateHead = "CREATE TABLE ";
inline constexpr std::string_view kLockHead = "LOCK TABLES ";
inline constexpr std::string_view kLockTail = " WRITE";
inline constexpr std::string_view kUnlock = "UNLOCK TABLES;";
inline constexpr std::string_view kInsertHead = "INSERT INTO ";
inline constexpr std::string_view kValues = "VALUES ";
inline constexpr std::string_view kCountHead = "SELECT COUNT(*) FROM ";
inline constexpr std::string_view kCountTail = " HAVING COUNT(*) <> ";

// The first lines of a script: its format and the zone of its TIMESTAMP values.
std::string Head();
std::string Marker(std::int64_t nFormat = kFormat);
// The last: how many table blocks came before it.
std::string End(std::size_t nBlocks);

// The lines of a table block around its definition and rows.
std::string Drop(std::string_view table);
std::string TextNames();
std::string BinaryNames();
// "CREATE TABLE `T` (": how the server's definition must start.
std::string CreateStart(std::string_view table);
std::string Lock(std::string_view table);
// "INSERT INTO `T` ", before the column list or VALUES.
std::string InsertHead(std::string_view table);
std::string RowCount(std::string_view table, std::int64_t nRows);
std::string Unlock();
// The block's digest line, after its UNLOCK TABLES.
std::string Digest(std::uint64_t nDigest);
// The two empty lines after a block.
std::string_view BlockGap();

// Whether the start of a script holds a table block.
bool HoldsATable(std::string_view scriptStart);

}  // namespace ScriptLines
