#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <utility>

class CPlainBytes;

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
    // bInOrder: the reader reads the whole file from its start, as the
    // restore's plan and the save's read-back do; the frames after the one
    // read are then decoded meanwhile on threads of their own, so that the
    // reading is about as fast as that of the plain file.
    explicit CPlainReader(const CPlainBytes& bytes, bool bInOrder = false);
    ~CPlainReader();
    CPlainReader(const CPlainReader&) = delete;
    CPlainReader& operator=(const CPlainReader&) = delete;

    // Up to nCount bytes at nOffset; fewer only at the end of the plain
    // bytes. A failed read raises CFileException.
    std::size_t ReadAt(char* pBuffer, std::size_t nCount, std::int64_t nOffset);

private:
    // Makes frame k the one in m_plain.
    void Decode(std::size_t k);

    const CPlainBytes& m_bytes;
    const std::size_t m_nAhead;
    std::unique_ptr<char[]> m_plain;
    std::size_t m_nPlainRoom = 0;
    std::unique_ptr<char[]> m_compressed;
    std::size_t m_nCompressedRoom = 0;
    std::size_t m_nDecoded = SIZE_MAX;
    // The frames after it being decoded, in order.
    std::deque<std::pair<std::size_t, std::future<std::unique_ptr<char[]>>>> m_ahead;
};
