#pragma once

#include <string>

// The plain bytes written in zstd frames as a compressing save writes them
// (CZstdFrameSink), fed to it in pieces of nPiece bytes.
std::string ZstdFrames(const std::string& plain, std::size_t nPiece = 65536);

// Every frame of the bytes decompressed one after another, as zstd -dc reads
// them; a frame that does not decompress fails the test that asked.
std::string ZstdDecompressed(const std::string& bytes);
