#include "platform/plainbytes.h"

#include "platform/readat.h"

#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace {

// How much of the file one read brings in while the frames are found.
constexpr std::size_t kReadStep = 1 << 20;

// The longest frame header the format has (RFC 8878): enough for
// ZSTD_getFrameContentSize.
constexpr std::size_t kLongestFrameHeader = 18;

// The bytes of the file from the start of the frame being found on.
class CFrameWindow
{
public:
    CFrameWindow(int fd, const std::string& strFileName) : m_fd(fd), m_strFileName(strFileName) {}

    // Makes at least nBytes from the frame's start available where the
    // file has them; returns how many are.
    std::size_t Hold(std::size_t nBytes)
    {
        if (m_bytes.size() - m_nStart < nBytes && !m_bEnd) {
            m_bytes.erase(0, m_nStart);
            m_nStart = 0;
            const std::size_t nOld = m_bytes.size();
            const std::size_t nWanted = std::max(kReadStep, nBytes - nOld);
            m_bytes.resize(nOld + nWanted);
            const std::size_t n = ReadAt(m_fd, m_bytes.data() + nOld, nWanted, m_nReadTo, m_strFileName);
            m_bytes.resize(nOld + n);
            m_nReadTo += static_cast<std::int64_t>(n);
            m_bEnd = n < nWanted;
        }
        return m_bytes.size() - m_nStart;
    }
    const char* Data() const { return m_bytes.data() + m_nStart; }
    bool AtEnd() const { return m_bEnd; }
    // The frame's start in the file.
    std::int64_t At() const { return m_nReadTo - static_cast<std::int64_t>(m_bytes.size() - m_nStart); }
    void Pass(std::size_t nBytes) { m_nStart += nBytes; }

private:
    int m_fd;
    const std::string& m_strFileName;
    std::string m_bytes;
    std::size_t m_nStart = 0;
    std::int64_t m_nReadTo = 0;
    bool m_bEnd = false;
};

bool StartsZstdFrame(const char* pBytes, std::size_t nSize)
{
    constexpr unsigned char kMagic[] = {ZSTD_MAGICNUMBER & 0xFF, (ZSTD_MAGICNUMBER >> 8) & 0xFF,
                                        (ZSTD_MAGICNUMBER >> 16) & 0xFF, ZSTD_MAGICNUMBER >> 24};
    return nSize >= sizeof kMagic && std::memcmp(pBytes, kMagic, sizeof kMagic) == 0;
}

}  // namespace

bool CPlainBytes::FindFrames(std::string& strReason, std::int64_t nPlainWanted)
{
    // A start that cannot be read fails the file's first read, as any
    // file's would.
    char start[4];
    if (::pread(m_fd, start, sizeof start, 0) != sizeof start || !StartsZstdFrame(start, sizeof start))
        return true;
    CFrameWindow window(m_fd, m_strFileName);
    m_bCompressed = true;
    while (m_nPlainSize < nPlainWanted) {
        std::size_t nHeld = window.Hold(kLongestFrameHeader);
        const unsigned long long nPlain = ZSTD_getFrameContentSize(window.Data(), nHeld);
        if (nPlain == ZSTD_CONTENTSIZE_ERROR)
            break;
        if (nPlain == ZSTD_CONTENTSIZE_UNKNOWN || nPlain > kLargestZstdFrame) {
            if (!m_frames.empty())
                break;
            strReason = "файл сжат не кадрами по несколько МиБ, как сжимает Tolmarin; распакуйте его: zstd -d";
            return false;
        }
        // No frame of that content is longer: a frame that would be is damaged.
        const std::size_t nMost = ZSTD_compressBound(static_cast<std::size_t>(nPlain)) + kLongestFrameHeader;
        std::size_t nSize = ZSTD_findFrameCompressedSize(window.Data(), nHeld);
        while (ZSTD_getErrorCode(nSize) == ZSTD_error_srcSize_wrong && !window.AtEnd() && nHeld < nMost) {
            nHeld = window.Hold(nHeld + kReadStep);
            nSize = ZSTD_findFrameCompressedSize(window.Data(), nHeld);
        }
        if (ZSTD_isError(nSize))
            break;
        if (nPlain > 0) {
            m_frames.push_back({window.At(), nSize, m_nPlainSize, static_cast<std::size_t>(nPlain)});
            m_nPlainSize += static_cast<std::int64_t>(nPlain);
        }
        window.Pass(nSize);
    }
    return true;
}
