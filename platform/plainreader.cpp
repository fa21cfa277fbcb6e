#include "platform/plainreader.h"

#include "platform/plainbytes.h"
#include "platform/readat.h"

#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

// Frames a reader in order has decoded ahead of the one it reads: enough
// threads to keep ahead of the reading, at a frame's memory each.
constexpr std::size_t kFramesAhead = 4;

// The frame's plain bytes: zero bytes ending in LF when it does not decode.
std::unique_ptr<char[]> DecodeFrame(const CPlainBytes& bytes, const ZstdFrame& frame)
{
    auto compressed = std::make_unique_for_overwrite<char[]>(frame.nSize);
    auto plain = std::make_unique_for_overwrite<char[]>(frame.nPlainSize);
    const std::size_t nRead = ::ReadAt(bytes.GetFd(), compressed.get(), frame.nSize, frame.nAt, bytes.GetFileName());
    const std::size_t nDecoded =
        nRead < frame.nSize ? 0 : ZSTD_decompress(plain.get(), frame.nPlainSize, compressed.get(), frame.nSize);
    if (nDecoded != frame.nPlainSize) {
        std::memset(plain.get(), 0, frame.nPlainSize);
        plain[frame.nPlainSize - 1] = '\n';
    }
    return plain;
}

}  // namespace

CPlainReader::CPlainReader(const CPlainBytes& bytes, bool bInOrder)
    : m_bytes(bytes), m_nAhead(bInOrder ? kFramesAhead : 0)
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
        m_plain = DecodeFrame(m_bytes, frames[k]);
    } else {
        m_plain = m_ahead.front().second.get();
        m_ahead.pop_front();
    }
    m_nDecoded = k;
    for (std::size_t next = m_ahead.empty() ? k + 1 : m_ahead.back().first + 1;
         m_ahead.size() < m_nAhead && next < frames.size(); ++next)
        m_ahead.emplace_back(next,
                             std::async(std::launch::async, DecodeFrame, std::cref(m_bytes), std::cref(frames[next])));
}
