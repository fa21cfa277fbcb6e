#pragma once

#include <cstddef>
#include <cstdint>

// Where one zstd frame lies in a file, and where the plain bytes it holds
// lie among the plain bytes of the whole file.
struct ZstdFrame
{
    std::int64_t nAt = 0;
    std::size_t nSize = 0;
    std::int64_t nPlainAt = 0;
    std::size_t nPlainSize = 0;
};

// The plain bytes a compressing save puts in one frame at most: small
// enough that each reader of a compressed script holds one frame decoded
// at little cost, large enough that frames compress about as well as the
// file would whole (zstd's window at the fast levels is smaller still).
constexpr std::size_t kZstdFrameBytes = 1 << 20;

// The largest frame a reader decodes whole. Larger ones, or frames that do
// not state their size (zstd reading a pipe), are no frames of a save: such
// a file must be decompressed before it is read.
constexpr std::size_t kLargestZstdFrame = 32 << 20;
