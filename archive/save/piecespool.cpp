/*
 * Packs a table's head and rows into one growing buffer and later unpacks that buffer into the
 * block writer. Begin has to come before the first Row, since a run of rows reaches to its chunk's
 * end and nothing may follow it. The groups collect in the chunk and their lengths beside it until
 * Finish joins the two and hands the chunk on.
 */
#include "archive/save/piecespool.h"

#include "archive/save/tableblockwriter.h"

#include <cstdint>
#include <cstring>

namespace {

// A record: its tag, its length in four bytes of this machine's order, its
// bytes. The block head comes as two records in one chunk. The rows come
// last: their tag, their groups, the groups' lengths and, in the chunk's
// last four bytes, their count.
constexpr char kHead = 'H';
constexpr char kInsertHead = 'I';
constexpr char kRows = 'R';

void AppendNumber(std::string& out, std::size_t nValue)
{
    auto nNumber = static_cast<std::uint32_t>(nValue);
    char bytes[sizeof nNumber];
    std::memcpy(bytes, &nNumber, sizeof nNumber);
    out.append(bytes, sizeof bytes);
}

std::size_t NumberAt(std::string_view bytes, std::size_t nAt)
{
    // Copied out byte by byte because a number may stand at any offset, aligned or not.
    std::uint32_t nNumber;
    std::memcpy(&nNumber, bytes.data() + nAt, sizeof nNumber);
    return nNumber;
}

}  // namespace

void CPieceSpool::Append(char tag, std::string_view bytes)
{
    m_chunk.push_back(tag);
    AppendNumber(m_chunk, bytes.size());
    m_chunk.append(bytes);
}

void CPieceSpool::Begin(std::string_view head, std::string_view insertHead)
{
    Append(kHead, head);
    Append(kInsertHead, insertHead);
}

bool CPieceSpool::Row(std::string_view group)
{
    // No lengths yet means that this row opens the run, so the tag goes in front of it; later rows
    // get the comma an INSERT line needs between groups.
    m_chunk.push_back(m_lengths.empty() ? kRows : ',');
    m_chunk.append(group);
    AppendNumber(m_lengths, group.size());
    if (m_chunk.size() + m_lengths.size() < kChunkBytes)
        return true;
    return Finish();
}

bool CPieceSpool::Finish()
{
    if (!m_lengths.empty()) {
        std::size_t nCount = m_lengths.size() / sizeof(std::uint32_t);
        m_chunk.append(m_lengths);
        AppendNumber(m_chunk, nCount);
        m_lengths.clear();
    }
    // With nothing collected the handler is not called, and that counts as success.
    return m_chunk.empty() || m_handChunk(m_chunk);
}

bool ReplayPieceChunk(std::string_view chunk, CTableBlockWriter& writer)
{
    std::string_view head;
    while (!chunk.empty()) {
        char tag = chunk.front();
        chunk.remove_prefix(1);
        if (tag == kRows) {
            // Read from the end backwards: for "(1),(22)" the count 2 gives 8 bytes of lengths,
            // and of the 20 bytes after the tag 20 - 4 - 8 = 8 are groups.
            std::size_t nLengths = NumberAt(chunk, chunk.size() - sizeof(std::uint32_t)) * sizeof(std::uint32_t);
            std::size_t nGroups = chunk.size() - sizeof(std::uint32_t) - nLengths;
            return writer.Rows(RowRun{chunk.substr(0, nGroups), chunk.substr(nGroups, nLengths)});
        }
        std::size_t nLength = NumberAt(chunk, 0);
        std::string_view bytes = chunk.substr(sizeof(std::uint32_t), nLength);
        chunk.remove_prefix(sizeof(std::uint32_t) + nLength);
        if (tag == kHead)
            head = bytes;
        else
            writer.Begin(head, bytes);
    }
    return true;
}
