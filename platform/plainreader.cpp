#include "platform/plainreader.h"

#include "platform/plainbytes.h"
#include "platform/readat.h"
#include "platform/usablecores.h"

#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

// Frames a reader in order has decoded ahead of the one it reads, at a
// frame's memory each: two threads a core keep ahead of the reading on a
// few cores; beyond eight the decoding no longer holds the reading back
// (a save's read-back of 349 MB: 0.10 s with four, 0.057 s with eight,
// 0.045 s with twelve, which took the save to 65 MB).
constexpr std::size_t kMostFramesAhead = 8;

// Decodes the frame into plain, which holds at least its plain size, with
// compressed as the room its bytes are read into. A frame that does not
// decode reads as zero bytes ending in LF.
void DecodeFrameInto(const CPlainBytes& bytes, const ZstdFrame& frame, char* pPlain,
                     std::unique_ptr<char[]>& compressed, std::size_t& nCompressedRoom)
{
    if (nCompressedRoom < frame.nSize) {
        compressed.reset();
        compressed = std::make_unique_for_overwrite<char[]>(frame.nSize);
        nCompressedRoom = frame.nSize;
    }
    const std::size_t nRead = ::ReadAt(bytes.GetFd(), compressed.get(), frame.nSize, frame.nAt, bytes.GetFileName());
    const std::size_t nDecoded =
        nRead < frame.nSize ? 0 : ZSTD_decompress(pPlain, frame.nPlainSize, compressed.get(), frame.nSize);
    if (nDecoded != frame.nPlainSize) {
        std::memset(pPlain, 0, frame.nPlainSize);
        pPlain[frame.nPlainSize - 1] = '\n';
    }
}

// The frame's plain bytes in memory of their own, for a frame decoded ahead.
std::unique_ptr<char[]> DecodeFrame(const CPlainBytes& bytes, const ZstdFrame& frame)
{
    auto plain = std::make_unique_for_overwrite<char[]>(frame.nPlainSize);
    std::unique_ptr<char[]> compressed;
    std::size_t nCompressedRoom = 0;
    DecodeFrameInto(bytes, frame, plain.get(), compressed, nCompressedRoom);
    return plain;
}

}  // namespace

CPlainReader::CPlainReader(const CPlainBytes& bytes, bool bInOrder)
    : m_bytes(bytes), m_nAhead(bInOrder ? std::min<std::size_t>(kMostFramesAhead, 2 * std::size_t{UsableCores()}) : 0)
{
}

CPlainReader::~CPlainReader() = default;

std::size_t CPlainReader::ReadAt(char* pBuffer, std::size_t nCount, std::int64_t nOffset)
{
    if (!m_bytes.IsCompressed())
        return ::ReadAt(m_bytes.GetFd(), pBuffer, nCount, nOffset, m_bytes.GetFileName());
    const std::vector<ZstdFrame>& frames = m_bytes.GetFrames();
    std::size_t nRead = 0;
    while (nRead < nCount && nOffset < m_bytes.GetPlainSize()) {
        auto after = std::upper_bound(frames.begin(), frames.end(), nOffset,
                                      [](std::int64_t n, const ZstdFrame& frame) { return n < frame.nPlainAt; });
        const auto k = static_cast<std::size_t>(after - frames.begin()) - 1;
        Decode(k);
        const ZstdFrame& frame = frames[k];
        const auto nIn = static_cast<std::size_t>(nOffset - frame.nPlainAt);
        const std::size_t n = std::min(nCount - nRead, frame.nPlainSize - nIn);
        std::memcpy(pBuffer + nRead, m_plain.get() + nIn, n);
        nRead += n;
        nOffset += static_cast<std::int64_t>(n);
    }
    return nRead;
}

void CPlainReader::Decode(std::size_t k)
{
    if (m_nDecoded == k)
        return;
    const std::vector<ZstdFrame>& frames = m_bytes.GetFrames();
    m_nDecoded = SIZE_MAX;
    while (!m_ahead.empty() && m_ahead.front().first != k)
        m_ahead.pop_front();
    if (m_ahead.empty()) {
        // A reader on one connection of many holds one frame at a time:
        // the last one's memory is used again rather than held beside it.
        if (m_nPlainRoom < frames[k].nPlainSize) {
            m_plain.reset();
            m_plain = std::make_unique_for_overwrite<char[]>(frames[k].nPlainSize);
            m_nPlainRoom = frames[k].nPlainSize;
        }
        DecodeFrameInto(m_bytes, frames[k], m_plain.get(), m_compressed, m_nCompressedRoom);
    } else {
        m_plain = m_ahead.front().second.get();
        m_nPlainRoom = frames[k].nPlainSize;
        m_ahead.pop_front();
    }
    m_nDecoded = k;
    for (std::size_t next = m_ahead.empty() ? k + 1 : m_ahead.back().first + 1;
         m_ahead.size() < m_nAhead && next < frames.size(); ++next)
        m_ahead.emplace_back(next,
                             std::async(std::launch::async, DecodeFrame, std::cref(m_bytes), std::cref(frames[next])));
}
