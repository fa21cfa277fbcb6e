#pragma once

#include "archive/script/definitionkeys.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class CPlainBytes;
class CTextInputFile;

// Whole lines of a script: the bytes [nBegin, nEnd); nFirstLine numbers the
// first of them, from 1.
struct ScriptRange
{
    std::int64_t nBegin = 0;
    std::int64_t nEnd = 0;
    long nFirstLine = 1;
};

// Where a line starts: its byte offset and its number.
struct ScriptLineStart
{
    std::int64_t nOffset = 0;
    long nLine = 0;
};

// Whether a block's bytes are the ones the save wrote, as its digest line
// says; Unstated in a script of a format before the digests, or for a block
// without its digest line.
enum class EBlockDigest
{
    Unstated,
    Holds,
    Differs,  // the block does not run at all
};

// What a restore does with a table block, decided once before any line of
// the script runs: by the script (PlanRestore), then by the server
// (ResolvePlan). Nothing of a block reaches a live table but the swap of a
// whole table built beside it, and an older writer's lone DROP TABLE.
enum class EBlockMode
{
    Refused,   // not run: its head is not as a save writes it, or the server's ties forbid a swap
    Damaged,   // not run: its bytes are not the ones the save wrote
    Cut,       // not run: the block a script that proves itself whole is cut in, before its rows
    DropOnly,  // a script of the first format's block of an empty table: its DROP TABLE, nothing else
    Beside,    // built beside the live table, a commit per statement, then swapped in
    Bulk,      // built beside in one bulk load (see LoadBlock), then swapped in
};

// The mode's name, for diagnostics.
const char* BlockModeName(EBlockMode mode);

// Bytes of a block as the plan read them: from where the segment before
// ends (the block's start for its first) up to nEnd, and their digest
// (CBlockDigest).
struct BlockSegment
{
    std::int64_t nEnd = 0;
    std::uint64_t nDigest = 0;
};

// A table block: from its DROP TABLE line up to the next one, the end line
// or the end of the file.
struct PlannedBlock : ScriptRange
{
    static constexpr std::int64_t kRowCutSpacing = 1 << 20;

    // The table of its DROP TABLE line.
    std::string strTable;
    long nLastLine = 0;
    EBlockDigest digest = EBlockDigest::Unstated;
    std::uint64_t nDigest = 0;
    std::int64_t nDigestAt = 0;  // where its digest line starts; 0 without one
    // The rows its row-count line says were saved; -1 without one.
    std::int64_t nSavedRows = -1;
    // Where its rows may be cut apart: its INSERT lines, when they follow
    // one another with no other line between, from rowCuts.front() up to
    // rowsEnd. rowCuts holds the starts of INSERT lines at least
    // kRowCutSpacing bytes apart, the first INSERT line first; it is empty
    // when the block has no INSERT line, or another line comes between two
    // of them.
    std::vector<ScriptLineStart> rowCuts;
    ScriptLineStart rowsEnd;
    // The block's bytes [nBegin, nEnd) as the plan read them, in segments
    // that end at each row cut, at rowsEnd and at the block's end (and at
    // the start of each line too long to be held whole), so that every range
    // a restore runs of the block (head, piece, tail, the whole block) is a
    // run of whole segments, and its bytes can be checked against those the
    // plan decided on as they are read again to run (CBlockReadCheck).
    std::vector<BlockSegment> segments;
    // Set for a block of a script that runs side by side, exactly as a save
    // writes it, whose rows end up the same in whatever order they arrive
    // (InnoDB, a primary key): then several sessions may write its rows.
    // head (DROP TABLE up to LOCK TABLES) runs first on one session, the
    // rows in pieces on any, then tail (the row count and UNLOCK TABLES) on
    // one. The rows need no SET NAMES of their own on the other sessions:
    // the head ends in SET NAMES binary, and every session is in those
    // names between blocks, as the connection starts in them.
    bool bSplittable = false;
    // Its table has an AUTO_INCREMENT column (ScriptStatement::bNumbered).
    bool bNumbered = false;
    ScriptRange head;
    ScriptRange tail;
    // The block holds its rows to the end: its row count and UNLOCK TABLES
    // (the row count from format 2 on, the digest line from format 3 on),
    // and no line out of place.
    bool bComplete = false;
    // A foreign key of the script ties the table to another, on either side.
    bool bTied = false;
    EBlockMode mode = EBlockMode::Refused;
    // Refused: the line that decided it, and why.
    long nRefusedLine = 0;
    std::string strRefusal;
    // Told by the server as the restore starts (ResolvePlan), for a block
    // built beside that is the first of its table: the restore dropped what
    // earlier ones left behind, so no table of its build or old name is
    // there, and the DROP TABLE of the table being built need not run;
    // bLive: the database then held the live table, which tells the swap
    // which RENAME TABLE to try.
    bool bFresh = false;
    bool bLive = false;
    // Of its first CREATE TABLE line on its own table: the keys its table,
    // built beside, is created without and given once all its rows are in
    // (see SplitDefinitionKeys); empty where it is created as the line says.
    DefinitionKeys keys;

    // Its table is built beside the live one and swapped in.
    bool BuiltBeside() const { return mode == EBlockMode::Beside || mode == EBlockMode::Bulk; }
    // Its lines run at all.
    bool Runs() const { return BuiltBeside() || mode == EBlockMode::DropOnly; }
};

// Why a script runs in order on one connection.
enum class EOneConnection
{
    None,           // its blocks may run side by side
    NotSaveShaped,  // a line is not in the shape a save writes (RestorePlan::nOutOfShapeLine)
    ForeignKeys,    // a table refers to another by a foreign key: their blocks lock each other
    OneTable,       // two blocks name what the server takes for one table (ResolvePlan)
};

// What a restore does with a script, told from the script alone. The parts
// follow one another without gap: header, blocks, end line, trailer.
struct RestorePlan
{
    // From a first line "DO 'tolmarin script', N;"; 0 for a script that
    // does not start with one, as older scripts do not.
    long nVersion = 0;
    // The lines before the first table block; none in an older script.
    ScriptRange header;
    std::vector<PlannedBlock> blocks;
    // The first line "DO 'tolmarin script end', N;" of a script with the
    // first line above, and its N. Only a whole line counts: one cut short
    // leaves the script without an end.
    std::optional<ScriptRange> endLine;
    long long nEndCount = 0;
    // What follows the end line, unexamined; empty in a sound script.
    ScriptRange trailer;
    std::int64_t nSize = 0;
    // The first line that is not empty, when the statement check refuses it:
    // the file is no script, and nothing of it may run; -1 for a file of
    // empty lines only; 0 for a script. strNotScript: the check's reason.
    long nNotScriptLine = -1;
    std::string strNotScript;
    // Blocks run side by side only when every line up to the end line is as
    // a save writes it: its first line and time zone, then blocks each of
    // DROP TABLE, SET NAMES utf8mb4, CREATE TABLE, SET NAMES binary, LOCK
    // TABLES, INSERT lines, the row count and UNLOCK TABLES, all on the
    // block's own table and each table in one block only, then the end line.
    // Only then do its blocks leave nothing in force for the next and touch
    // no table but their own, so that running them side by side gives the
    // outcome of running them in order.
    EOneConnection oneConnection = EOneConnection::NotSaveShaped;
    // The first line out of that shape (the line after the last for a script
    // without its end line).
    long nOutOfShapeLine = 0;
    // It holds a line that only the format that proves itself whole writes
    // (its first line, SET NAMES, SET time_zone, a row count, a digest, the
    // end line): a missing end line then tells that it is cut.
    bool bProvesItself = false;
};

// Reads the whole file's plain bytes, from their start (past a UTF-8
// byte-order mark, which the header then starts after), without moving the
// descriptor's offset. A failed read raises CFileException naming the file.
RestorePlan PlanRestore(const CPlainBytes& bytes);
RestorePlan PlanRestore(const CTextInputFile& file);

// The INSERT lines of a splittable block cut, between whole lines, into
// pieces each of at least pieceBytes(n), n being the bytes of rows from the
// piece's start to the block's end; empty, so that the block runs whole on
// one session, when that gives fewer than two.
std::vector<ScriptRange> CutRows(const PlannedBlock& block,
                                 const std::function<std::int64_t(std::int64_t nRowsLeft)>& pieceBytes);
// Pieces of at least nPieceBytes each.
std::vector<ScriptRange> CutRows(const PlannedBlock& block, std::int64_t nPieceBytes);
