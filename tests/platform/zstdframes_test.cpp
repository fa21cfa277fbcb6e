/*
 * Checks that a script stored as zstd frames reads back as its plain bytes, and what comes out
 * when frames are damaged, cut short or too large. Lines makes the text, ZstdFrames or zstd itself
 * compresses it, and CTextInputFile opens the result. The frame list from GetBytes() ties offsets
 * in the file to offsets in the plain text, which the damage test uses to aim its changes.
 * ReadPlain then reads everything back, with and without frames decoded ahead.
 */
#include "platform/plainbytes.h"
#include "platform/plainreader.h"
#include "platform/textinputfile.h"
#include "platform/zstdframe.h"
#include "tests/support/tempdir.h"
#include "tests/support/zstdbytes.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <zstd.h>

namespace {

// Script-like lines, of many lengths, over several frames.
std::string Lines(std::size_t nBytes)
{
    std::string text;
    for (int i = 0; text.size() < nBytes; ++i)
        text += "INSERT INTO `index_cam01_2025` VALUES (" + std::to_string(i) + ",'" +
                std::string(static_cast<std::size_t>(i % 97), 'a' + static_cast<char>(i % 26)) + "');\r\n";
    return text;
}

// The plain bytes as a reader of the file gives them, read in pieces of
// nPiece bytes (bInOrder: with frames decoded ahead).
std::string ReadPlain(const CPlainBytes& bytes, std::size_t nPiece, bool bInOrder = false)
{
    CPlainReader reader(bytes, bInOrder);
    std::string plain;
    std::string piece(nPiece, '\0');
    // The next offset is the number of bytes gathered so far, so a read shorter than the piece is
    // carried on where it stopped; a read of 0 bytes ends the loop.
    while (std::size_t n = reader.ReadAt(piece.data(), nPiece, static_cast<std::int64_t>(plain.size())))
        plain.append(piece, 0, n);
    return plain;
}

struct PlainCase
{
    const char* name;
    std::string plain;
};

}  // namespace

TEST(ZstdFrames, FramesOfWholeLinesReadBackAsThePlainBytes)
{
    CTempDir dir;
    // Two and a half frames long, so no single frame can hold it and it has to be split inside the
    // line.
    const std::string longLine(kZstdFrameBytes * 5 / 2, 'x');
    const std::vector<PlainCase> cases = {
        {"empty", ""},
        {"one line", "DO 'tolmarin script', 3;\r\n"},
        {"lines over several frames", Lines(3 * kZstdFrameBytes + 12345)},
        {"a line longer than a frame", Lines(1000) + longLine + "\r\n" + Lines(kZstdFrameBytes)},
        {"no LF at the end", Lines(kZstdFrameBytes + 10) + "tail"},
    };
    for (const PlainCase& c : cases) {
        const std::string compressed = ZstdFrames(c.plain);
        EXPECT_EQ(ZstdDecompressed(compressed), c.plain) << c.name;
        WriteFileBytes("script.sqb", compressed);
        CTextInputFile file;
        ASSERT_TRUE(file.Open("script.sqb")) << c.name;
        const CPlainBytes& bytes = file.GetBytes();
        // Empty text is the exception: its file is expected to count as not compressed, with size
        // 0 and no lines.
        EXPECT_EQ(bytes.IsCompressed(), !c.plain.empty()) << c.name;
        EXPECT_EQ(file.GetSize(), static_cast<std::int64_t>(c.plain.size())) << c.name;
        for (const ZstdFrame& frame : bytes.GetFrames()) {
            EXPECT_LE(frame.nPlainSize, kZstdFrameBytes) << c.name;
            const std::string_view held = std::string_view(c.plain).substr(static_cast<std::size_t>(frame.nPlainAt),
                                                                           frame.nPlainSize);
            // A frame may end without an LF only when it is the last one, or when it has no LF at
            // all because it lies within a line too long for one frame.
            const bool bLast = frame.nPlainAt + static_cast<std::int64_t>(frame.nPlainSize) ==
                               static_cast<std::int64_t>(c.plain.size());
            EXPECT_TRUE(bLast || held.ends_with('\n') || held.find('\n') == std::string_view::npos)
                << c.name << ": a frame ends inside a line that fits one";
        }
        // The sizes take many reads per frame, a middling piece, and one byte more than a frame
        // can hold.
        for (std::size_t nPiece : {std::size_t{7}, std::size_t{65536}, kZstdFrameBytes + 1})
            for (bool bInOrder : {false, true})
                EXPECT_EQ(ReadPlain(bytes, nPiece, bInOrder), c.plain)
                    << c.name << ", read in pieces of " << nPiece << (bInOrder ? ", frames decoded ahead" : "");
        std::vector<std::string> lines;
        for (std::string line; file.ReadLine(line);)
            lines.push_back(line);
        // One line for each LF, and one more for a tail without LF, as in the last case.
        EXPECT_EQ(lines.size(), static_cast<std::size_t>(std::count(c.plain.begin(), c.plain.end(), '\n')) +
                                    (c.plain.empty() || c.plain.ends_with('\n') ? 0 : 1))
            << c.name;
    }
}

// A frame whose bytes are damaged reads as a line of zero bytes of its own
// length, so that what it held can never run; the frames around it read as
// they are. A file cut short ends with its last whole frame.
TEST(ZstdFrames, DamagedFrameReadsAsZeroBytesAndACutFileEndsAtItsLastWholeFrame)
{
    CTempDir dir;
    const std::string plain = Lines(3 * kZstdFrameBytes);
    const std::string compressed = ZstdFrames(plain);
    WriteFileBytes("script.sqb", compressed);
    std::vector<ZstdFrame> frames;
    {
        // The frame list is copied out and the file closed before the cases below overwrite
        // script.sqb.
        CTextInputFile file;
        ASSERT_TRUE(file.Open("script.sqb"));
        frames = file.GetBytes().GetFrames();
    }
    ASSERT_GE(frames.size(), 3u);
    const ZstdFrame& second = frames[1];
    const auto nSecondAt = static_cast<std::size_t>(second.nAt);
    const auto nSecondPlainAt = static_cast<std::size_t>(second.nPlainAt);
    std::string zeroed = plain;
    // The length stays the same, so the plain offsets of later frames do not move. The LF as last
    // byte keeps the zero bytes a line of their own, apart from the first line of the next frame.
    zeroed.replace(nSecondPlainAt, second.nPlainSize, second.nPlainSize, '\0');
    zeroed[nSecondPlainAt + second.nPlainSize - 1] = '\n';

    struct DamageCase
    {
        const char* name;
        std::string file;
        std::string plain;
    };
    std::string flipped = compressed;
    flipped[nSecondAt + second.nSize / 2] ^= 0x10;
    // Both cuts behind the first frame give the same text, since a partial second frame adds
    // nothing. Five bytes still hold zstd's four-byte magic number, so that file must count as
    // compressed, yet with size 0.
    const std::vector<DamageCase> cases = {
        {"a byte flipped inside the second frame", flipped, zeroed},
        {"cut inside the second frame", compressed.substr(0, nSecondAt + second.nSize / 2),
         plain.substr(0, nSecondPlainAt)},
        {"cut right after the first frame", compressed.substr(0, nSecondAt), plain.substr(0, nSecondPlainAt)},
        {"cut inside the first frame's header", compressed.substr(0, 5), ""},
    };
    for (const DamageCase& c : cases) {
        WriteFileBytes("script.sqb", c.file);
        CTextInputFile file;
        ASSERT_TRUE(file.Open("script.sqb")) << c.name;
        EXPECT_TRUE(file.GetBytes().IsCompressed()) << c.name;
        EXPECT_EQ(file.GetSize(), static_cast<std::int64_t>(c.plain.size())) << c.name;
        for (bool bInOrder : {false, true})
            EXPECT_TRUE(ReadPlain(file.GetBytes(), 65536, bInOrder) == c.plain) << c.name << ", " << bInOrder;
    }
}

// A file of one large frame, as zstd writes a whole file, cannot be read in
// pieces; it is refused, telling how to read it.
TEST(ZstdFrames, FrameLargerThanAReaderTakesIsRefusedWithTheWayToReadIt)
{
    CTempDir dir;
    const std::string plain = Lines(kLargestZstdFrame + 1);
    // ZSTD_compressBound gives the worst-case size, so the one-call compression has room for any
    // input; its return value is the size really used, to which the buffer is then cut.
    std::string compressed(ZSTD_compressBound(plain.size()), '\0');
    compressed.resize(ZSTD_compress(compressed.data(), compressed.size(), plain.data(), plain.size(), 1));
    WriteFileBytes("script.sqb", compressed);
    CTextInputFile file;
    EXPECT_FALSE(file.Open("script.sqb"));
    EXPECT_EQ(file.GetFailureReason(),
              "файл сжат не кадрами по несколько МиБ, как сжимает Tolmarin; распакуйте его: zstd -d");
}
