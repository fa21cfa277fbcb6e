/*
 * Cuts a script into header, table blocks, end line and trailer in one pass over its bytes.
 * ScanScriptBlocks reads the file in buffers and feeds them in order to a scanner, which keeps its
 * place within a line from one buffer to the next. The start of each line decides whether it opens
 * a block, holds rows or ends the script. Finish then closes the ranges, whose ends are known only
 * once the next part begins.
 */
#include "archive/restore/scriptblocks.h"

#include "archive/restore/saveshape.h"
#include "platform/readat.h"
#include "platform/textinputfile.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <string_view>

namespace {

constexpr std::size_t kReadSize = 1 << 20;

constexpr std::string_view kBlockStart = "DROP TABLE IF EXISTS ";
constexpr std::string_view kRowsStart = "INSERT INTO ";
constexpr std::string_view kMarker = "DO 'tolmarin script', ";
constexpr std::string_view kEndMark = "DO 'tolmarin script end', ";

// Enough of a line to tell all of the above, counts included.
constexpr std::size_t kHeadSize = 64;

// N of a whole line "<prefix>N;".
std::optional<long long> CountOf(std::string_view line, std::string_view prefix)
{
    if (!line.starts_with(prefix) || !line.ends_with(';'))
        return std::nullopt;
    // The prefix has no ';', so the line is at least one byte longer and the size cannot wrap.
    std::string_view digits = line.substr(prefix.size(), line.size() - prefix.size() - 1);
    long long nCount = 0;
    // from_chars alone would take a minus sign, or stop quietly at the first other character.
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    if (std::from_chars(digits.data(), digits.data() + digits.size(), nCount).ec != std::errc())
        return std::nullopt;
    return nCount;
}

// Looks at the first bytes of every line only, so that the bytes between
// are passed over by memchr alone.
class CScriptScanner
{
public:
    void Feed(const char* pData, std::size_t nSize)
    {
        const char* p = pData;
        const char* pEnd = pData + nSize;
        while (p < pEnd) {
            if (!m_bHeadSeen) {
                // A head may be put together from two buffers: with 10 bytes kept from the last
                // one, at most 54 more are taken.
                std::size_t nTake = std::min(kHeadSize - m_nHead, static_cast<std::size_t>(pEnd - p));
                auto lf = static_cast<const char*>(std::memchr(p, '\n', nTake));
                std::size_t nCopy = lf ? static_cast<std::size_t>(lf - p) : nTake;
                std::memcpy(m_head + m_nHead, p, nCopy);
                m_nHead += nCopy;
                p += nCopy;
                if (!lf) {
                    // A line of 64 bytes or more is looked at here, before its LF is found, and so
                    // never counts as whole.
                    if (m_nHead == kHeadSize)
                        LookAtHead(false);
                    continue;
                }
                LookAtHead(true);
            } else {
                auto lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(pEnd - p)));
                if (!lf)
                    break;
                p = lf;
            }
            ++p;
            // m_nOffset is still the file offset of this buffer's start: an LF at index 9 of a
            // buffer from 1048576 on starts a line at 1048586.
            StartLine(m_nOffset + (p - pData));
        }
        m_nOffset += static_cast<std::int64_t>(nSize);
    }

    ScriptBlocks Finish()
    {
        // A last line without LF is looked at here; after a final LF the head is empty and there
        // is no line left.
        if (!m_bHeadSeen && m_nHead > 0)
            LookAtHead(true);
        CloseEndLine(m_nOffset);
        // Still set only if the last line is an INSERT line without LF, so its end is the end of
        // the file.
        if (m_bInRows)
            m_result.blocks.back().rowsEnd = {m_nOffset, m_nLine + 1};
        std::int64_t nBodyEnd = m_result.endLine ? m_result.endLine->nBegin : m_nOffset;
        // Each part ends where the next begins: with blocks at 100 and 900 and the end line at
        // 2000, the header ends at 100 and the blocks at 900 and 2000. Without blocks the header
        // takes it all.
        ScriptRange* pPrevious = &m_result.header;
        for (ScriptRange& block : m_result.blocks) {
            pPrevious->nEnd = block.nBegin;
            pPrevious = &block;
        }
        pPrevious->nEnd = nBodyEnd;
        if (m_result.endLine)
            m_result.trailer = {m_result.endLine->nEnd, m_nOffset, m_result.endLine->nFirstLine + 1};
        else
            m_result.trailer = {m_nOffset, m_nOffset, m_nLine};
        m_result.nSize = m_nOffset;
        m_result.bSaveShaped = m_shape.Holds();
        return std::move(m_result);
    }

private:
    void StartLine(std::int64_t nOffset)
    {
        CloseEndLine(nOffset);
        ++m_nLine;
        // Moves past each INSERT line in turn, so that rowsEnd ends up just behind the last of the
        // run.
        if (m_bInRows)
            m_result.blocks.back().rowsEnd = {nOffset, m_nLine};
        m_bInRows = false;
        m_nLineOffset = nOffset;
        m_nHead = 0;
        m_bHeadSeen = false;
    }

    void CloseEndLine(std::int64_t nOffset)
    {
        if (m_bInEndLine)
            m_result.endLine->nEnd = nOffset;
        m_bInEndLine = false;
    }

    // bWhole: the head is the whole line, its LF dropped.
    void LookAtHead(bool bWhole)
    {
        m_bHeadSeen = true;
        // Later lines belong to the trailer, so a DROP TABLE there opens no block.
        if (m_result.endLine)
            return;
        std::string_view head(m_head, m_nHead);
        if (bWhole && head.ends_with('\r'))
            head.remove_suffix(1);
        bool bEnd = false;
        if (head.starts_with(kBlockStart)) {
            ScriptBlock block;
            // nEnd is provisional until Finish.
            block.nBegin = block.nEnd = m_nLineOffset;
            block.nFirstLine = m_nLine;
            m_result.blocks.push_back(std::move(block));
            m_bRowsBroken = false;
        } else {
            if (!m_result.blocks.empty())
                LookForRows(head.starts_with(kRowsStart));
            if (bWhole && m_nLine == 1) {
                // A missing or overflowing count gives 0, and then no end line is looked for.
                m_result.nVersion = static_cast<long>(CountOf(head, kMarker).value_or(0));
            } else if (bWhole && m_result.nVersion > 0) {
                if (auto nCount = CountOf(head, kEndMark)) {
                    m_result.endLine = ScriptRange{m_nLineOffset, m_nLineOffset, m_nLine};
                    m_result.nEndCount = *nCount;
                    m_bInEndLine = true;
                    bEnd = true;
                }
            }
        }
        m_shape.See(head, bWhole, bEnd);
    }

    // bInsert: the line now looked at is an INSERT line of the last block.
    void LookForRows(bool bInsert)
    {
        ScriptBlock& block = m_result.blocks.back();
        if (!bInsert) {
            // Lines before the first INSERT do no harm, and one after the rows matters only if
            // another INSERT follows.
            if (!block.rowCuts.empty())
                m_bRowsBroken = true;
            return;
        }
        if (m_bRowsBroken) {
            // The flag stays set until the next block, so the later INSERT lines of this one
            // cannot start new cuts.
            block.rowCuts.clear();
            return;
        }
        m_bInRows = true;
        // INSERT lines at 0, 600000, 1200000, 2000000 and 2300000 give cuts at 0, 1200000 and
        // 2300000, the spacing being 1048576.
        if (block.rowCuts.empty() || m_nLineOffset - block.rowCuts.back().nOffset >= ScriptBlock::kRowCutSpacing)
            block.rowCuts.push_back({m_nLineOffset, m_nLine});
    }

    ScriptBlocks m_result;
    CSaveShape m_shape;
    std::int64_t m_nOffset = 0;
    std::int64_t m_nLineOffset = 0;
    long m_nLine = 1;
    char m_head[kHeadSize];
    std::size_t m_nHead = 0;
    bool m_bHeadSeen = false;
    bool m_bInEndLine = false;
    // The line before this one was an INSERT line of a run of them.
    bool m_bInRows = false;
    // Another line came after the INSERT lines of the last block.
    bool m_bRowsBroken = false;
};

}  // namespace

ScriptBlocks ScanScriptBlocks(int fd, const std::string& strFileName)
{
    auto buffer = std::make_unique<char[]>(kReadSize);
    CScriptScanner scanner;
    for (std::int64_t nOffset = 0;;) {
        std::size_t n = ReadAt(fd, buffer.get(), kReadSize, nOffset, strFileName);
        if (n == 0)
            break;
        scanner.Feed(buffer.get(), n);
        nOffset += static_cast<std::int64_t>(n);
    }
    return scanner.Finish();
}

ScriptBlocks ScanScriptBlocks(const CTextInputFile& file)
{
    return ScanScriptBlocks(file.GetFd(), file.GetFileName());
}
