/*
 * Cuts lines out of a buffer that is loaded piece by piece at growing file offsets. ReadLine takes
 * the bytes up to the next LF and calls Refill whenever the buffer is used up, so a line may span
 * several loads. Refill also feeds the sink and notes a range cut short by the file's end.
 */
#include "platform/textrangeinput.h"

#include "platform/bytesink.h"

#include <algorithm>
#include <cstring>

CTextRangeInput::CTextRangeInput(const CPlainBytes& bytes, std::int64_t nBegin, std::int64_t nEnd)
    : m_reader(bytes),
      m_nEnd(std::max(nBegin, nEnd)),
      m_buffer(std::make_unique<char[]>(kBufferSize)),
      m_nRead(nBegin)
{
}

bool CTextRangeInput::ReadLine(std::string& strLine)
{
    strLine.clear();
    m_nLineLength = 0;
    bool bAny = false;
    bool bCr = false;  // the last byte seen was a CR
    auto keep = [&](const char* begin, std::size_t length) {
        // An empty piece leaves bCr as it was: a CR may end one load and its LF start the next.
        if (length == 0)
            return;
        m_nLineLength += static_cast<std::int64_t>(length);
        bCr = begin[length - 1] == '\r';
        std::size_t room = m_nLineLimit > strLine.size() ? m_nLineLimit - strLine.size() : 0;
        strLine.append(begin, std::min(length, room));
    };
    for (;;) {
        if (m_nPos == m_nBufferEnd && !Refill())
            return bAny;
        bAny = true;
        const char* begin = m_buffer.get() + m_nPos;
        std::size_t available = m_nBufferEnd - m_nPos;
        const void* lf = std::memchr(begin, '\n', available);
        if (!lf) {
            keep(begin, available);
            m_nPos = m_nBufferEnd;
            continue;
        }
        std::size_t length = static_cast<const char*>(lf) - begin;
        keep(begin, length);
        m_nPos += length + 1;
        if (bCr) {
            // With a limit of 2, "ab" and a CR are kept as "ab" and the length falls from 3 to 2,
            // so nothing is popped; with a limit of 3 the CR was kept and goes.
            --m_nLineLength;
            if (static_cast<std::size_t>(m_nLineLength) < strLine.size())
                strLine.pop_back();
        }
        return true;
    }
}

bool CTextRangeInput::Refill()
{
    std::size_t nWanted = static_cast<std::size_t>(std::min<std::int64_t>(kBufferSize, m_nEnd - m_nRead));
    m_nPos = 0;
    m_nBufferEnd = nWanted == 0 ? 0 : m_reader.ReadAt(m_buffer.get(), nWanted, m_nRead);
    m_nRead += static_cast<std::int64_t>(m_nBufferEnd);
    if (m_nBufferEnd < nWanted && m_nEnd != kToEndOfFile)
        m_bEndedEarly = true;
    if (m_pSink && m_nBufferEnd > 0)
        m_pSink->Write(std::string_view(m_buffer.get(), m_nBufferEnd));
    return m_nBufferEnd > 0;
}
