#include "archive/save/piecespool.h"

#include <cstdint>
#include <cstring>

namespace {

// A record: its tag, its length in four bytes of this machine's order, its
// bytes. The block head comes as two records in one chunk.
constexpr char kHead = 'H';
constexpr char kInsertHead = 'I';
constexpr char kRow = 'R';

}  // namespace

void CPieceSpool::Append(char tag, std::string_view bytes)
{
    auto nLength = static_cast<std::uint32_t>(bytes.size());
    char length[sizeof nLength];
    std::memcpy(length, &nLength, sizeof nLength);
    m_chunk.push_back(tag);
    m_chunk.append(length, sizeof length);
    m_chunk.append(bytes);
}

void CPieceSpool::Begin(std::string_view head, std::string_view insertHead)
{
    Append(kHead, head);
    Append(kInsertHead, insertHead);
}

bool CPieceSpool::Row(std::string_view group)
{
    Append(kRow, group);
    if (m_chunk.size() < kChunkBytes)
        return true;
    return Finish();
}

bool CPieceSpool::Finish()
{
    return m_chunk.empty() || m_handChunk(m_chunk);
}

bool ReplayPieceChunk(std::string_view chunk, CTableSink& sink)
{
    std::string_view head;
    while (!chunk.empty()) {
        char tag = chunk.front();
        std::uint32_t nLength;
        std::memcpy(&nLength, chunk.data() + 1, sizeof nLength);
        std::string_view bytes = chunk.substr(1 + sizeof nLength, nLength);
        chunk.remove_prefix(1 + sizeof nLength + nLength);
        if (tag == kHead)
            head = bytes;
        else if (tag == kInsertHead)
            sink.Begin(head, bytes);
        else if (!sink.Row(bytes))
            return false;
    }
    return true;
}
