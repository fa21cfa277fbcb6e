#include "platform/plainreader.h"

#include "platform/plainbytes.h"
#include "platform/readat.h"

#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <new>

void CPlainReader::CFreeContext::operator()(ZSTD_DCtx* pContext) const
{
    ZSTD_freeDCtx(pContext);
}

CPlainReader::CPlainReader(const CPlainBytes& bytes) : m_bytes(bytes) {}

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
    const ZstdFrame& frame = m_bytes.GetFrames()[k];
    if (m_nPlainRoom < frame.nPlainSize) {
        m_plain = std::make_unique_for_overwrite<char[]>(frame.nPlainSize);
        m_nPlainRoom = frame.nPlainSize;
    }
    if (!m_context) {
        m_context.reset(ZSTD_createDCtx());
        if (!m_context)
            throw std::bad_alloc();
    }
    m_nDecoded = SIZE_MAX;
    m_compressed.resize(frame.nSize);
    const std::size_t nRead = ::ReadAt(m_bytes.GetFd(), m_compressed.data(), frame.nSize, frame.nAt,
                                       m_bytes.GetFileName());
    const std::size_t nDecoded =
        nRead < frame.nSize ? 0
                            : ZSTD_decompressDCtx(m_context.get(), m_plain.get(), frame.nPlainSize,
                                                  m_compressed.data(), frame.nSize);
    if (nDecoded != frame.nPlainSize) {
        std::memset(m_plain.get(), 0, frame.nPlainSize);
        m_plain[frame.nPlainSize - 1] = '\n';
    }
    m_nDecoded = k;
}
