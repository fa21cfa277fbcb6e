/*
 * Turns plain text into zstd frames through CZstdFrameSink, in memory, and back through zstd's own
 * streaming decoder, so tests can check the sink's output independently of the program's readers.
 */
#include "tests/support/zstdbytes.h"

#include "platform/zstdframesink.h"

#include <gtest/gtest.h>
#include <memory>
#include <string_view>
#include <zstd.h>

namespace {

class CStringSink : public CByteSink
{
public:
    void Write(std::string_view bytes) override { m_bytes += bytes; }
    std::string m_bytes;
};

}  // namespace

std::string ZstdFrames(const std::string& plain, std::size_t nPiece)
{
    CStringSink file;
    CZstdFrameSink frames(file, 3);
    // nPiece must be above 0 or the loop does not advance; substr shortens the last piece.
    for (std::size_t i = 0; i < plain.size(); i += nPiece)
        frames.Write(std::string_view(plain).substr(i, nPiece));
    frames.Finish();
    return file.m_bytes;
}

std::string ZstdDecompressed(const std::string& bytes)
{
    std::unique_ptr<ZSTD_DStream, decltype(&ZSTD_freeDStream)> stream(ZSTD_createDStream(), ZSTD_freeDStream);
    std::string plain;
    std::string out(ZSTD_DStreamOutSize(), '\0');
    ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
    std::size_t nLeft = 0;
    while (in.pos < in.size || nLeft != 0) {
        ZSTD_outBuffer o{out.data(), out.size(), 0};
        nLeft = ZSTD_decompressStream(stream.get(), &o, &in);
        if (ZSTD_isError(nLeft)) {
            ADD_FAILURE() << "zstd: " << ZSTD_getErrorName(nLeft);
            return plain;
        }
        plain.append(out.data(), o.pos);
        // With the input used up, a full output buffer may mean more is waiting, so only a partly
        // filled one ends the loop; nLeft is then 0 unless the last frame is incomplete.
        if (in.pos == in.size && o.pos < o.size)
            break;
    }
    EXPECT_EQ(nLeft, 0u) << "the last frame is cut short";
    return plain;
}
