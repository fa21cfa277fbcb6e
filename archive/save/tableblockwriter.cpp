/*
 * Turns one table's row groups into INSERT lines and closes the block with its row count and
 * digest. Begin comes first, then Row or Rows as often as needed, then End. Both row methods
 * extend the same pending line, m_statement, and send it off once it passes kStatementLimit or the
 * next row would break the server's packet limit. Each line sent goes through LineWritten, which
 * updates progress and reports a cancel.
 */
#include "archive/save/tableblockwriter.h"

#include "archive/common/lasterror.h"
#include "archive/common/progress.h"
#include "archive/save/backup.h"
#include "archive/script/scriptformat.h"
#include "archive/script/scriptlines.h"
#include "platform/bytesink.h"

#include <algorithm>
#include <utility>

namespace {

// A line is sent once it exceeds this, so it ends with the row that crossed it and can be longer.
constexpr std::size_t kStatementLimit = 900000;

std::size_t CountBackslashes(const std::string& text, std::size_t nFrom, std::size_t nTo)
{
    return static_cast<std::size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(nFrom),
                                               text.begin() + static_cast<std::ptrdiff_t>(nTo), '\\'));
}

}  // namespace

CTableBlockWriter::CTableBlockWriter(CByteSink& file, DumpContext& context, const std::string& strTable,
                                     std::int64_t nEstimatedRows)
    : m_script(file), m_file(file), m_context(context), m_strTable(strTable), m_nEstimatedRows(nEstimatedRows)
{
}

void CTableBlockWriter::Begin(std::string_view head, std::string_view insertHead)
{
    m_file.Write(head);
    m_insertHead = insertHead;
    StartLine();
}

void CTableBlockWriter::StartLine()
{
    // Repeated for each line, since Pass may have taken the buffer. It holds 1,125,000 bytes,
    // leaving space for the row that crosses the limit.
    m_statement.reserve(kStatementLimit + (kStatementLimit >> 2));
    m_statement = m_insertHead;
    // Backslashes before this offset are already in m_nBackslashes; later ones are counted only
    // when the packet limit comes near.
    m_nCounted = m_insertHead.size();
    m_nBackslashes = 0;
    m_bHasGroup = false;
}

void CTableBlockWriter::PassLine()
{
    m_statement += ScriptLines::kStatementLineEnd;
    m_file.Pass(m_statement);
    StartLine();
}

bool CTableBlockWriter::Row(std::string_view group)
{
    if (m_bHasGroup)
        m_statement.push_back(',');
    std::size_t nGroup = m_statement.size();
    m_statement.append(group);
    ++m_nRowsInLine;
    ++m_nTableRows;
    const std::size_t nLimit = m_context.nPacketLimit;
    // Doubling every byte is the worst case, so below this no count is needed. With a limit of
    // 16,777,216 that holds up to 8,388,607 bytes.
    if (2 * m_statement.size() + 1 >= nLimit) {
        m_nBackslashes += CountBackslashes(m_statement, m_nCounted, nGroup);
        std::size_t nInGroup = CountBackslashes(m_statement, nGroup, m_statement.size());
        // The line's cost is its bytes, the ";" and one more per backslash. With a limit of 1000,
        // 600 bytes with 398 backslashes cost 999 and stay; one more backslash splits the line.
        if (m_statement.size() + 1 + m_nBackslashes + nInGroup >= nLimit) {
            // The rows before this one go out without it; the reader made
            // sure it fits a line alone.
            m_file.Write(m_statement.substr(0, nGroup - 1) + std::string(ScriptLines::kStatementLineEnd));
            // The new row was counted above but is not in the line just written; it becomes the
            // first row of the next one.
            --m_nRowsInLine;
            if (!LineWritten())
                return false;
            m_nRowsInLine = 1;
            // Removes the earlier groups and the comma, leaving the INSERT head followed by the
            // new row.
            m_statement.erase(m_insertHead.size(), nGroup - m_insertHead.size());
            m_nBackslashes = 0;
        }
        m_nBackslashes += nInGroup;
        m_nCounted = m_statement.size();
    }
    m_bHasGroup = true;
    if (m_statement.size() > kStatementLimit) {
        PassLine();
        return LineWritten();
    }
    return true;
}

bool CTableBlockWriter::Rows(const RowRun& run)
{
    // Copies as many groups at once as fit and gives Row the one that needs its backslashes
    // counted. Line breaks fall where Row alone would put them.
    const std::size_t nLimit = m_context.nPacketLimit;
    const std::size_t nCount = run.Count();
    std::size_t nGroup = 0;
    std::size_t nAt = 0;
    while (nGroup < nCount) {
        // The rows that join the line as Row would join them, without a
        // look at their backslashes: up to the one that fills it.
        std::size_t nSize = m_statement.size();
        std::size_t nEnd = nGroup;
        std::size_t nEndAt = nAt;
        bool bFull = false;
        while (nEnd < nCount && !bFull) {
            std::size_t nNext = nSize + (m_bHasGroup || nEnd > nGroup ? 1 : 0) + run.Length(nEnd);
            // m_nCounted stays behind for rows copied here, so Row later counts their backslashes
            // too.
            if (2 * nNext + 1 >= nLimit)
                break;
            nSize = nNext;
            nEndAt += run.Length(nEnd) + 1;
            ++nEnd;
            bFull = nSize > kStatementLimit;
        }
        if (nEnd > nGroup) {
            if (m_bHasGroup)
                m_statement.push_back(',');
            // The separators between groups are copied along, the last one left off. For
            // "(1),(2),(3)" with two groups taken, nEndAt is 8 and 7 bytes are copied.
            m_statement.append(run.groups.substr(nAt, nEndAt - 1 - nAt));
            m_nRowsInLine += static_cast<std::int64_t>(nEnd - nGroup);
            m_nTableRows += static_cast<std::int64_t>(nEnd - nGroup);
            m_bHasGroup = true;
            nGroup = nEnd;
            nAt = nEndAt;
            if (bFull) {
                PassLine();
                if (!LineWritten())
                    return false;
            }
            continue;
        }
        if (!Row(run.groups.substr(nAt, run.Length(nGroup))))
            return false;
        nAt += run.Length(nGroup) + 1;
        ++nGroup;
    }
    return true;
}

bool CTableBlockWriter::End()
{
    // A table without rows gets no INSERT line, only the closing lines.
    if (m_bHasGroup) {
        PassLine();
        if (!LineWritten())
            return false;
    }
    // Inside the lock: a restore that took fewer rows gets a result row here.
    m_file.Write(ScriptLines::RowCount(m_strTable, m_nTableRows) + ScriptLines::Unlock());
    // Written past m_file, so the digest does not cover its own line and Value() is unchanged for
    // the record below.
    m_script.Write(ScriptLines::Digest(m_file.Value()) + std::string(ScriptLines::BlockGap()));
    m_context.saved.push_back({m_strTable, m_nTableRows, m_file.Value()});
    if (m_nTableRows != m_nEstimatedRows) {
        // Replaces the estimate with the real count in the total: 100 estimated and 120 read add
        // 20.
        m_context.nRowsExpected += m_nTableRows - m_nEstimatedRows;
        if (m_context.pProgress)
            m_context.pProgress->OnSaveRowsExpected(m_context.nRowsExpected);
    }
    return true;
}

bool CTableBlockWriter::LineWritten()
{
    // The exchange resets the line's count, so no row enters the total twice.
    m_context.nRows += std::exchange(m_nRowsInLine, 0);
    if (!m_context.pProgress)
        return true;
    m_context.pProgress->OnSaveProgress(m_strTable, m_context.nIndex, m_context.nCount, m_context.nRows);
    if (m_context.pProgress->IsCancelled()) {
        LastErrorOfThisThread() = "Сохранение отменено";
        return false;
    }
    return true;
}
