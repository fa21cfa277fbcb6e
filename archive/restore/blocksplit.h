#pragma once

#include "archive/restore/scriptblocks.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class CTextInputFile;

// A table block whose rows several sessions may write at once: its head
// (DROP TABLE up to LOCK TABLES) runs first on one session, then the pieces
// of its INSERT lines on any, each in its own order, then its tail (the row
// count and UNLOCK TABLES) on one.
struct BlockSplit
{
    std::string strTable;
    ScriptRange head;
    std::vector<ScriptRange> pieces;
    ScriptRange tail;
};

// The bytes of the block's INSERT lines when the scan found them where they
// may be cut apart; 0 otherwise.
std::int64_t CuttableRowBytes(const ScriptBlock& block);

// Cuts the INSERT lines of the block into pieces of at least nPieceBytes,
// but only a block exactly as a save writes it, for an InnoDB table with a
// primary key, whose rows then end up the same in whatever order they
// arrive, and only into two pieces or more. nullopt otherwise: the block
// runs whole on one session.
std::optional<BlockSplit> SplitBlock(const CTextInputFile& file, const ScriptBlock& block, std::int64_t nPieceBytes);
