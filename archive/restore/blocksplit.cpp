/*
 * Divides one table's script block into a head, pieces of its rows and a tail, each a byte range
 * with its first line number. SplitBlock weighs the row bytes first, then has HoldsExactly read
 * the head and the tail to confirm that they hold just the expected statements on one table, and
 * last groups the row cuts into pieces. Whenever a condition fails it returns nullopt, and the
 * block stays undivided.
 */
#include "archive/restore/blocksplit.h"

#include "archive/script/scriptstatement.h"
#include "platform/textinputfile.h"
#include "platform/textrangeinput.h"

#include <array>

namespace {

// Far more than a definition or a row-count line takes; a longer line is
// none of them.
constexpr std::size_t kLineLimit = 1 << 20;

// Whether the non-empty lines of the range are statements of these kinds,
// in this order, all on one table; strTable is set to it.
template <std::size_t N>
bool HoldsExactly(const CTextInputFile& file, const ScriptRange& range, const std::array<EScriptStatement, N>& kinds,
                  std::string& strTable, bool& bAnyRowOrder)
{
    CTextRangeInput input(file.GetFd(), range.nBegin, range.nEnd, file.GetFileName());
    input.SetLineLimit(kLineLimit);
    ScriptStatement statement;
    std::string line;
    std::string sent;
    std::size_t nSeen = 0;
    for (long nLine = range.nFirstLine; input.ReadLine(line); ++nLine) {
        if (input.WasCut())
            return false;
        if (line.empty())
            continue;
        CheckScriptStatement(line, nLine, statement, sent);
        // The count is tested first, so one statement too many ends here before kinds is read past
        // its end.
        if (nSeen == N || statement.kind != kinds[nSeen++])
            return false;
        // Only a CREATE TABLE sets the flag; a range without one leaves it as the caller had it.
        if (statement.kind == EScriptStatement::CreateTable)
            bAnyRowOrder = statement.bAnyRowOrder;
        // The first table named becomes the range's table and later ones must match it; a
        // statement that names none passes.
        if (!statement.table.empty()) {
            if (strTable.empty())
                strTable = statement.table;
            else if (statement.table != strTable)
                return false;
        }
    }
    // A range that ends early, with statements still expected, fails too.
    return nSeen == N;
}

}  // namespace

std::int64_t CuttableRowBytes(const ScriptBlock& block)
{
    // A single cut is just the start of the rows and leaves nowhere to divide; the size test also
    // keeps front() off an empty list.
    return block.rowCuts.size() < 2 ? 0 : block.rowsEnd.nOffset - block.rowCuts.front().nOffset;
}

std::optional<BlockSplit> SplitBlock(const CTextInputFile& file, const ScriptBlock& block, std::int64_t nPieceBytes)
{
    // Below twice the piece size no cut could leave enough on both sides. For a positive
    // nPieceBytes this also turns away blocks with fewer than two cuts, so front() below has an
    // element.
    if (CuttableRowBytes(block) < 2 * nPieceBytes)
        return std::nullopt;
    BlockSplit split;
    const ScriptLineStart& rowsBegin = block.rowCuts.front();
    split.head = {block.nBegin, rowsBegin.nOffset, block.nFirstLine};
    split.tail = {block.rowsEnd.nOffset, block.nEnd, block.rowsEnd.nLine};

    using enum EScriptStatement;
    bool bAnyRowOrder = false;
    bool bUnused = false;
    std::string strTail;
    if (!HoldsExactly(file, split.head, std::array{DropTable, SetNames, CreateTable, SetNames, LockTable},
                      split.strTable, bAnyRowOrder) ||
        !bAnyRowOrder || !HoldsExactly(file, split.tail, std::array{RowCount, Unlock}, strTail, bUnused) ||
        strTail != split.strTable)
        return std::nullopt;

    ScriptLineStart pieceBegin = rowsBegin;
    for (const ScriptLineStart& cut : block.rowCuts) {
        // A cut is used only if the piece before it and the rows after it both reach nPieceBytes.
        // With size 100, cuts at 0, 60, 120, 180 and 260 and the rows ending at 300, the pieces
        // are 0-120 and 120-300: at 260 only 40 bytes would remain.
        if (cut.nOffset - pieceBegin.nOffset >= nPieceBytes && block.rowsEnd.nOffset - cut.nOffset >= nPieceBytes) {
            split.pieces.push_back({pieceBegin.nOffset, cut.nOffset, pieceBegin.nLine});
            pieceBegin = cut;
        }
    }
    split.pieces.push_back({pieceBegin.nOffset, block.rowsEnd.nOffset, pieceBegin.nLine});
    // Enough bytes do not ensure a usable cut: with size 100, cuts at 0 and 50 and the end at 300,
    // one piece remains.
    if (split.pieces.size() < 2)
        return std::nullopt;
    return split;
}
