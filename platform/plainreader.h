#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class CPlainBytes;
struct ZSTD_DCtx_s;

// Reads the plain bytes of a file at their own offsets, for one thread at a
// time; several readers may read one file at once, never moving its
// descriptor's offset. Of a compressed file it keeps the frame it decoded
// last, so that a range read in order decodes each of its frames once. A
// frame that cannot be decoded (its bytes damaged) reads as zero bytes
// ending in one LF, as many as it states it holds: a line that is no
// script line, whose block's digest then fails it, as a damaged plain byte
// would.
class CPlainReader
{
public:
    explicit CPlainReader(const CPlainBytes& bytes);
    ~CPlainReader();
    CPlainReader(const CPlainReader&) = delete;
    CPlainReader& operator=(const CPlainReader&) = delete;

    // Up to nCount bytes at nOffset; fewer only at the end of the plain
    // bytes. A failed read raises CFileException.
    std::size_t ReadAt(char* pBuffer, std::size_t nCount, std::int64_t nOffset);

private:
    // Decodes frame k into m_plain, unless it is there already.
    void Decode(std::size_t k);

    struct CFreeContext
    {
        void operator()(ZSTD_DCtx_s* pContext) const;
    };

    const CPlainBytes& m_bytes;
    std::unique_ptr<ZSTD_DCtx_s, CFreeContext> m_context;
    std::string m_compressed;
    std::unique_ptr<char[]> m_plain;
    std::size_t m_nPlainRoom = 0;
    std::size_t m_nDecoded = SIZE_MAX;
};
