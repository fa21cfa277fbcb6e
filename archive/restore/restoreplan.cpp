#include "archive/restore/restoreplan.h"

#include "archive/restore/blockgrammar.h"
#include "archive/script/blockdigest.h"
#include "archive/script/scriptstatement.h"
#include "platform/plainbytes.h"
#include "platform/plainreader.h"
#include "platform/textinputfile.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string_view>

namespace {

constexpr std::size_t kReadSize = 1 << 20;

// Far more than a definition takes; of a longer line only its start is read,
// which tells an INSERT line, and no other.
constexpr std::size_t kLineLimit = 1 << 20;

constexpr const char* kOutOfPlace = "строка не на своём месте в блоке";
constexpr const char* kNoDefinition = "за DROP TABLE не следует определение таблицы";

// As a server may compare names.
std::string Folded(std::string name)
{
    std::transform(name.begin(), name.end(), name.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    return name;
}

// Reads every line with the one check of the format, the rows of INSERT
// lines left unread, so that most bytes are passed over by memchr alone.
class CPlanner
{
public:
    // The file starts with a byte-order mark of nSize bytes, read as none.
    void Skip(std::size_t nSize)
    {
        m_nOffset = m_nLineOffset = static_cast<std::int64_t>(nSize);
        m_plan.header.nBegin = m_nOffset;
    }

    void Feed(const char* pData, std::size_t nSize)
    {
        const char* p = pData;
        const char* pEnd = pData + nSize;
        while (p < pEnd) {
            auto lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(pEnd - p)));
            const char* pLineEnd = lf ? lf : pEnd;
            const char* pPassed = pLineEnd + (lf ? 1 : 0);
            if (!lf || !m_carry.empty() || m_bCut) {
                std::size_t nTake = std::min(kLineLimit - m_carry.size(), static_cast<std::size_t>(pLineEnd - p));
                m_carry.append(p, nTake);
                if (!m_bCut && nTake < static_cast<std::size_t>(pLineEnd - p)) {
                    // Only its start is kept: a line that long is neither a
                    // DROP TABLE nor a digest line, so it belongs to the
                    // block it stands in, and its bytes are taken as they pass.
                    m_bCut = true;
                    // Whether its start ends a segment is told only once it
                    // has passed: it does, whatever it turns out to be.
                    EndSegment(m_nLineOffset);
                    Digest(m_carry);
                }
                if (m_bCut)
                    Digest(std::string_view(p + nTake, static_cast<std::size_t>(pPassed - p) - nTake));
            }
            if (!lf)
                break;
            std::int64_t nNext = m_nOffset + (lf + 1 - pData);
            if (m_carry.empty() && !m_bCut) {
                Line(std::string_view(p, static_cast<std::size_t>(lf - p)), false, nNext);
                Digest(std::string_view(p, static_cast<std::size_t>(pPassed - p)));
            } else if (!m_bCut) {
                Line(m_carry, false, nNext);
                Digest(m_carry);
                Digest("\n");
            } else {
                Line(m_carry, true, nNext);
            }
            m_carry.clear();
            m_bCut = false;
            p = lf + 1;
        }
        m_nOffset += static_cast<std::int64_t>(nSize);
    }

    RestorePlan Finish()
    {
        // What a line after the last line end would be numbered.
        const long nLineAfter = m_nLine;
        if (m_nOffset > m_nLineOffset) {
            Line(m_carry, m_bCut, m_nOffset);
            if (!m_bCut)
                Digest(m_carry);
        }
        if (m_bInRows)
            m_plan.blocks.back().rowsEnd = {m_nOffset, m_nLine};
        EndSegment(m_nOffset);
        std::int64_t nBodyEnd = m_plan.endLine ? m_plan.endLine->nBegin : m_nOffset;
        ScriptRange* pPrevious = &m_plan.header;
        for (ScriptRange& block : m_plan.blocks) {
            pPrevious->nEnd = block.nBegin;
            pPrevious = &block;
        }
        pPrevious->nEnd = nBodyEnd;
        if (m_plan.endLine)
            m_plan.trailer = {m_plan.endLine->nEnd, m_nOffset, m_plan.endLine->nFirstLine + 1};
        else
            m_plan.trailer = {m_nOffset, m_nOffset, nLineAfter};
        m_plan.nSize = m_nOffset;
        if (m_shape != EShape::Ended)
            OutOfShape();
        if (m_shape != EShape::Ended)
            m_plan.oneConnection = EOneConnection::NotSaveShaped;
        else if (m_bReferences)
            m_plan.oneConnection = EOneConnection::ForeignKeys;
        else
            m_plan.oneConnection = EOneConnection::None;
        for (std::size_t k = 0; k < m_plan.blocks.size(); ++k) {
            const long nNext = k + 1 < m_plan.blocks.size() ? m_plan.blocks[k + 1].nFirstLine
                               : m_plan.endLine                ? m_plan.endLine->nFirstLine
                                                               : nLineAfter;
            m_plan.blocks[k].nLastLine = nNext - 1;
            Settle(k);
        }
        RefuseForeignFile();
        for (PlannedBlock& block : m_plan.blocks) {
            if (block.digest == EBlockDigest::Differs) {
                block.mode = EBlockMode::Damaged;
                block.bSplittable = false;
            }
        }
        return std::move(m_plan);
    }

private:
    // One line, its line end dropped; bCut: only its start is in line.
    // nNext: where the next line starts.
    void Line(std::string_view line, bool bCut, std::int64_t nNext)
    {
        if (!bCut && line.ends_with('\r'))
            line.remove_suffix(1);
        const bool bEmpty = line.empty() && !bCut;
        if (!bEmpty) {
            CheckScriptStatement(line, m_nLine, m_statement, m_strUnsent, EScriptCheck::Head);
            if (bCut && m_statement.kind != EScriptStatement::Insert)
                m_statement.kind = EScriptStatement::Refused;
        } else {
            m_statement.kind = EScriptStatement::Refused;
        }
        if (!bEmpty && m_plan.nNotScriptLine < 0) {
            m_plan.nNotScriptLine = m_statement.kind == EScriptStatement::Refused ? m_nLine : 0;
            m_plan.strNotScript = m_statement.reason;
        }
        ShapeBefore(bEmpty);
        const std::size_t nBlocks = m_plan.blocks.size();
        const bool bEnded = m_plan.endLine.has_value();
        const bool bWasInRows = m_bInRows;
        const std::size_t nRowCuts = nBlocks ? m_plan.blocks.back().rowCuts.size() : 0;
        See(bEmpty, line);
        // The line starts a block, the end line, rows, a row cut, or the
        // lines after rows: where a restore may start or end a range.
        if (m_plan.blocks.size() != nBlocks || m_plan.endLine.has_value() != bEnded || m_bInRows != bWasInRows ||
            (nBlocks && m_plan.blocks.back().rowCuts.size() > nRowCuts))
            EndSegment(m_nLineOffset);
        if (m_shape == EShape::Blocks && !bEmpty && !m_grammars.back().AsSaved())
            OutOfShape();
        if (!bEmpty && (m_statement.kind == EScriptStatement::Marker || OfTheFormatThatProvesItself(m_statement.kind)))
            m_plan.bProvesItself = true;
        if (m_bEndLine)
            m_plan.endLine->nEnd = nNext;
        m_bEndLine = false;
        ++m_nLine;
        m_nLineOffset = nNext;
        if (m_bInRows)
            m_plan.blocks.back().rowsEnd = {nNext, m_nLine};
    }

    void See(bool bEmpty, std::string_view line)
    {
        if (m_plan.endLine)
            return;
        using enum EScriptStatement;
        const EScriptStatement kind = m_statement.kind;
        if (m_nLine == 1 && kind == Marker)
            m_plan.nVersion = static_cast<long>(m_statement.nCount);
        if (kind == DropTable) {
            PlannedBlock block;
            block.nBegin = block.nEnd = m_nLineOffset;
            block.nFirstLine = m_nLine;
            block.strTable = m_statement.table;
            m_plan.blocks.push_back(std::move(block));
            m_digest.emplace();
            m_grammars.emplace_back(m_statement.table, m_plan.nVersion);
            m_breaks.emplace_back();
            m_bRowsBroken = false;
            m_bInRows = false;
            return;
        }
        if (kind == End && m_plan.nVersion > 0) {
            m_plan.endLine = ScriptRange{m_nLineOffset, m_nLineOffset, m_nLine};
            m_digest.reset();
            m_plan.nEndCount = m_statement.nCount;
            m_bEndLine = true;
            m_bInRows = false;
            return;
        }
        if (m_plan.blocks.empty())
            return;
        PlannedBlock& block = m_plan.blocks.back();
        if (kind == CreateTable) {
            if (block.keys.strCreate.empty() && m_statement.table == block.strTable)
                SplitDefinitionKeys(line, block.keys);
            block.bSplittable = m_statement.bAnyRowOrder;
            block.bNumbered = m_statement.bNumbered;
            m_bReferences = m_bReferences || m_statement.bReferences;
            if (m_statement.bReferences)
                m_referring.insert(Folded(m_statement.table));
            for (const std::string& table : m_statement.references)
                m_referred.insert(Folded(table));
        }
        if (kind == RowCount && block.nSavedRows < 0)
            block.nSavedRows = m_statement.nCount;
        if (kind == Digest && block.nDigestAt == 0) {
            block.nDigestAt = m_nLineOffset;
            block.nDigest = m_statement.nDigest;
            block.digest = m_digest->Value() == block.nDigest ? EBlockDigest::Holds : EBlockDigest::Differs;
            m_digest.reset();
        }
        if (!bEmpty) {
            CBlockGrammar& grammar = m_grammars.back();
            const bool bWasBroken = grammar.State() == CBlockGrammar::EState::Broken;
            grammar.See(m_statement);
            if (!bWasBroken && grammar.State() == CBlockGrammar::EState::Broken && !grammar.HeadDone())
                m_breaks.back() = {m_nLine, kind == Refused ? std::string(m_statement.reason) : kOutOfPlace};
        }
        LookForRows(block, kind == Insert && !bEmpty);
    }

    // Bytes of the script as they pass, after the line they belong to was
    // seen: from a block's DROP TABLE line up to its digest line, they are
    // what that line states the digest of. So no block is read again before
    // it runs.
    void Digest(std::string_view bytes)
    {
        if (m_digest)
            m_digest->Add(bytes);
        if (m_nSegmentBlock >= 0)
            m_segment.Add(bytes);
    }

    // The segment being read ends before nOffset, where a line starts; the
    // next is of the block read now, if any. One ended where it starts
    // goes on: it holds no byte yet (before a file's first line), or those
    // of a line too long to be held whole, which passed before it was seen.
    void EndSegment(std::int64_t nOffset)
    {
        if (nOffset != m_nSegmentBegin && m_nSegmentBlock >= 0) {
            m_plan.blocks[static_cast<std::size_t>(m_nSegmentBlock)].segments.push_back({nOffset, m_segment.Value()});
            m_segment.Reset();
        }
        m_nSegmentBegin = nOffset;
        m_nSegmentBlock = m_plan.endLine || m_plan.blocks.empty() ? -1 : static_cast<long>(m_plan.blocks.size()) - 1;
    }

    // bInsert: the line now looked at is an INSERT line of the block.
    void LookForRows(PlannedBlock& block, bool bInsert)
    {
        m_bInRows = false;
        if (!bInsert) {
            if (!block.rowCuts.empty())
                m_bRowsBroken = true;
            return;
        }
        if (m_bRowsBroken) {
            block.rowCuts.clear();
            return;
        }
        m_bInRows = true;
        if (block.rowCuts.empty() || m_nLineOffset - block.rowCuts.back().nOffset >= PlannedBlock::kRowCutSpacing)
            block.rowCuts.push_back({m_nLineOffset, m_nLine});
    }

    // Where the script stands in the shape a save writes (see RestorePlan),
    // told before the line goes to its block: a DROP TABLE or the end line
    // ends the block before it, which must then end as a save ends it.
    void ShapeBefore(bool bEmpty)
    {
        using enum EScriptStatement;
        const EScriptStatement kind = bEmpty ? Refused : m_statement.kind;
        const bool bEnd = kind == End && m_plan.nVersion > 0 && !m_plan.endLine;
        switch (m_shape) {
        case EShape::Marker:
            if (kind == Marker)
                m_shape = EShape::Header;
            else
                OutOfShape();
            return;
        case EShape::Header:
        case EShape::Blocks:
            if (bEmpty || (m_shape == EShape::Header && kind == SetTimeZone))
                return;
            if (kind != DropTable && !bEnd) {
                if (m_shape == EShape::Header)
                    OutOfShape();
                return;
            }
            if (m_shape == EShape::Blocks && !m_grammars.back().EndsAsSaved())
                return OutOfShape();
            if (bEnd)
                m_shape = EShape::Ended;
            else if (!m_tables.insert(Folded(m_statement.table)).second)
                OutOfShape();
            else
                m_shape = EShape::Blocks;
            return;
        case EShape::Ended:
        case EShape::Broken:
            return;
        }
    }

    void OutOfShape()
    {
        m_shape = EShape::Broken;
        if (!m_plan.nOutOfShapeLine)
            m_plan.nOutOfShapeLine = m_nLine;
    }

    // A block's mode as the script tells it; only a script that runs side by
    // side has its blocks written by several sessions at once, and only
    // where their rows follow one another.
    void Settle(std::size_t k)
    {
        PlannedBlock& block = m_plan.blocks[k];
        const CBlockGrammar& grammar = m_grammars[k];
        const bool bAnyRowOrder = block.bSplittable;
        block.bTied = m_referring.contains(Folded(block.strTable)) || m_referred.contains(Folded(block.strTable));
        block.bComplete = grammar.Complete();
        // Broken after its head, the block is still built beside: the line out
        // of place fails it, and the live table stays.
        if (grammar.HeadDone()) {
            block.mode = block.bComplete && bAnyRowOrder ? EBlockMode::Bulk : EBlockMode::Beside;
        } else if (grammar.State() == CBlockGrammar::EState::Dropped && !m_plan.bProvesItself) {
            block.mode = EBlockMode::DropOnly;
        } else if (k + 1 == m_plan.blocks.size() && !m_plan.endLine && m_plan.bProvesItself) {
            block.mode = EBlockMode::Cut;
        } else {
            block.mode = EBlockMode::Refused;
            const auto& [nLine, reason] = m_breaks[k];
            block.nRefusedLine = nLine ? nLine : block.nFirstLine;
            block.strRefusal = nLine ? reason : kNoDefinition;
        }
        block.bSplittable = block.BuiltBeside() && bAnyRowOrder && m_plan.oneConnection == EOneConnection::None &&
                            !block.rowCuts.empty();
        if (!block.bSplittable)
            return;
        block.head = {block.nBegin, block.rowCuts.front().nOffset, block.nFirstLine};
        block.tail = {block.rowsEnd.nOffset, block.nEnd, block.rowsEnd.nLine};
    }

    // A file of the first format, which proves nothing of itself, is a
    // script only where every block is one a save of it writes: another
    // tool's dump starts as one (its DROP TABLE lines) and is none, and
    // nothing of it may run.
    void RefuseForeignFile()
    {
        if (m_plan.bProvesItself || m_plan.nNotScriptLine != 0)
            return;
        for (const PlannedBlock& block : m_plan.blocks) {
            if (block.mode == EBlockMode::Refused) {
                m_plan.nNotScriptLine = block.nRefusedLine;
                m_plan.strNotScript = block.strRefusal;
                return;
            }
        }
    }

    RestorePlan m_plan;
    // How far the script is in the shape a save writes.
    enum class EShape
    {
        Marker,  // its first line comes
        Header,
        Blocks,
        Ended,  // its end line seen: what follows is not looked at
        Broken,
    };
    EShape m_shape = EShape::Marker;
    std::set<std::string> m_tables;  // in ASCII lower case, as a server may compare them
    std::vector<CBlockGrammar> m_grammars;
    // Where each block's head first left the shape a save writes, and why.
    std::vector<std::pair<long, std::string>> m_breaks;
    std::set<std::string> m_referring;
    std::set<std::string> m_referred;
    ScriptStatement m_statement;
    // Of the block being read, until its digest line.
    std::optional<CBlockDigest> m_digest;
    // Of the segment being read (PlannedBlock::segments), which starts at
    // m_nSegmentBegin in block m_nSegmentBlock, -1 outside blocks.
    CBlockDigest m_segment;
    std::int64_t m_nSegmentBegin = 0;
    long m_nSegmentBlock = -1;
    std::string m_strUnsent;
    std::string m_carry;
    bool m_bCut = false;
    std::int64_t m_nOffset = 0;
    std::int64_t m_nLineOffset = 0;
    long m_nLine = 1;
    bool m_bEndLine = false;
    bool m_bReferences = false;
    // The line before this one was an INSERT line of a run of them.
    bool m_bInRows = false;
    // Another line came after the INSERT lines of the last block.
    bool m_bRowsBroken = false;
};

}  // namespace

const char* BlockModeName(EBlockMode mode)
{
    switch (mode) {
    case EBlockMode::Refused:
        return "refused";
    case EBlockMode::Damaged:
        return "damaged";
    case EBlockMode::Cut:
        return "cut";
    case EBlockMode::DropOnly:
        return "drop only";
    case EBlockMode::Beside:
        return "beside";
    case EBlockMode::Bulk:
        return "bulk";
    }
    return "?";
}

RestorePlan PlanRestore(const CPlainBytes& bytes)
{
    auto buffer = std::make_unique<char[]>(kReadSize);
    CPlainReader reader(bytes, true);
    CPlanner planner;
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    for (std::int64_t nOffset = 0;;) {
        std::size_t n = reader.ReadAt(buffer.get(), kReadSize, nOffset);
        if (n == 0)
            break;
        std::size_t nSkip = 0;
        if (nOffset == 0 && std::string_view(buffer.get(), n).starts_with(kByteOrderMark)) {
            nSkip = kByteOrderMark.size();
            planner.Skip(nSkip);
        }
        planner.Feed(buffer.get() + nSkip, n - nSkip);
        nOffset += static_cast<std::int64_t>(n);
    }
    return planner.Finish();
}

RestorePlan PlanRestore(const CTextInputFile& file)
{
    return PlanRestore(file.GetBytes());
}

std::vector<ScriptRange> CutRows(const PlannedBlock& block,
                                 const std::function<std::int64_t(std::int64_t nRowsLeft)>& pieceBytes)
{
    std::vector<ScriptRange> pieces;
    if (!block.bSplittable || block.rowCuts.size() < 2)
        return pieces;
    const std::int64_t nEnd = block.rowsEnd.nOffset;
    ScriptLineStart pieceBegin = block.rowCuts.front();
    std::int64_t nPieceBytes = pieceBytes(nEnd - pieceBegin.nOffset);
    for (const ScriptLineStart& cut : block.rowCuts) {
        // What is left after a cut is a piece of its own size at least.
        if (cut.nOffset - pieceBegin.nOffset >= nPieceBytes && nEnd - cut.nOffset >= pieceBytes(nEnd - cut.nOffset)) {
            pieces.push_back({pieceBegin.nOffset, cut.nOffset, pieceBegin.nLine});
            pieceBegin = cut;
            nPieceBytes = pieceBytes(nEnd - pieceBegin.nOffset);
        }
    }
    pieces.push_back({pieceBegin.nOffset, nEnd, pieceBegin.nLine});
    if (pieces.size() < 2)
        pieces.clear();
    return pieces;
}

std::vector<ScriptRange> CutRows(const PlannedBlock& block, std::int64_t nPieceBytes)
{
    return CutRows(block, [nPieceBytes](std::int64_t) { return nPieceBytes; });
}
