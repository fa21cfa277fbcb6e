#pragma once

#include "archive/save/tablesink.h"

#include <functional>
#include <string>
#include <string_view>

// Holds what a reader of a key range read ahead of its turn, in chunks of
// framed records, the rows as one run (RowRun) at a chunk's end, so that the
// block writer copies many rows at once; ReplayPieceChunk hands them to it
// once the range's turn comes. A full chunk goes to the handler given,
// which may wait until there is room for it, leaves an empty one (with room
// reserved, if it likes) in its place and returns false when the reading is
// to stop.
class CPieceSpool : public CTableSink
{
public:
    static constexpr std::size_t kChunkBytes = 64 << 10;

    explicit CPieceSpool(std::function<bool(std::string&)> handChunk) : m_handChunk(std::move(handChunk)) {}

    void Begin(std::string_view head, std::string_view insertHead) override;
    bool Row(std::string_view group) override;
    // Hands on what is left.
    bool Finish();

private:
    void Append(char tag, std::string_view bytes);

    std::function<bool(std::string&)> m_handChunk;
    std::string m_chunk;
    // The lengths of the rows of the run that ends the chunk, which follow
    // its groups once the chunk is full.
    std::string m_lengths;
};

class CTableBlockWriter;

// Passes a chunk's records on in their order; false as soon as the writer
// refuses a row.
bool ReplayPieceChunk(std::string_view chunk, CTableBlockWriter& writer);
