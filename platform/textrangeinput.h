#pragma once

#include "platform/plainreader.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

class CByteSink;

// Reads the lines of the plain bytes [nBegin, nEnd) of an open file it does
// not own, compressed or not (CPlainBytes). Reads go by offset and never
// move the descriptor's own, so that several readers, on several threads,
// may share one descriptor. A line is the bytes up to the next LF; the LF
// and a CR right before it are dropped, and the last line of the range need
// not end with LF. Every other byte, 0x1A and zero bytes among them, is
// kept. The range ends early where the file does.
class CTextRangeInput
{
public:
    static constexpr std::int64_t kToEndOfFile = std::numeric_limits<std::int64_t>::max();

    // The bytes stay the caller's; their file's name is in the errors raised.
    CTextRangeInput(const CPlainBytes& bytes, std::int64_t nBegin, std::int64_t nEnd);

    // False at the end of the range; a failed read raises CFileException.
    bool ReadLine(std::string& strLine);

    // Lines longer than nBytes are read to their end but kept only up to
    // it, so that one damaged line cannot take all memory; WasCut() then
    // says so and GetLineLength() gives the line's whole length.
    void SetLineLimit(std::size_t nBytes) { m_nLineLimit = nBytes; }
    bool WasCut() const { return static_cast<std::uint64_t>(m_nLineLength) > m_nLineLimit; }
    std::int64_t GetLineLength() const { return m_nLineLength; }

    // Every byte read from then on is passed to pSink as it is read, before
    // any line of it is returned, so that the sink sees the very bytes the
    // lines are made of.
    void PassReadTo(CByteSink* pSink) { m_pSink = pSink; }
    // The file ended before the range did.
    bool EndedEarly() const { return m_bEndedEarly; }

    // The offset in the file just after the last line returned.
    std::int64_t GetPosition() const { return m_nRead - static_cast<std::int64_t>(m_nBufferEnd - m_nPos); }

private:
    bool Refill();

    static constexpr std::size_t kBufferSize = 256 << 10;

    CPlainReader m_reader;
    std::int64_t m_nEnd;
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_nPos = 0;
    std::size_t m_nBufferEnd = 0;
    std::size_t m_nLineLimit = std::numeric_limits<std::size_t>::max();
    std::int64_t m_nLineLength = 0;
    // The offset up to which the file has been read.
    std::int64_t m_nRead;
    CByteSink* m_pSink = nullptr;
    bool m_bEndedEarly = false;
};
