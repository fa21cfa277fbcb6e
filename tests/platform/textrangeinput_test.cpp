/*
 * Checks the reader that takes lines from a byte range of a file and reports the offset reached
 * after each line. All tests but the read-failure one write a script, open it with CTextInputFile
 * and run range readers over its GetBytes(). ReadRange collects whole results; the tests of a read
 * error and of cut lines call ReadLine themselves. CTempDir must be constructed first, since the
 * file names are relative to the directory it makes current.
 */
#include "platform/fileexception.h"
#include "platform/textinputfile.h"
#include "platform/textrangeinput.h"
#include "tests/support/tempdir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

// The block size the tests build their data around: one puts a CR LF pair across the edge of a
// block, another runs a line over several blocks.
constexpr std::int64_t kBlock = 1 << 20;

struct RangeLines
{
    std::vector<std::string> lines;
    // GetPosition() after each line.
    std::vector<std::int64_t> positions;
};

RangeLines ReadRange(const CPlainBytes& bytes, std::int64_t nBegin, std::int64_t nEnd)
{
    CTextRangeInput input(bytes, nBegin, nEnd);
    RangeLines out;
    std::string line;
    // The position is taken before the next call moves it on, so positions[i] is the offset just
    // behind line i, its line end included.
    while (input.ReadLine(line)) {
        out.lines.push_back(line);
        out.positions.push_back(input.GetPosition());
    }
    return out;
}

struct RangeCase
{
    const char* name;
    std::int64_t nBegin;
    std::int64_t nEnd;
    std::vector<std::string> lines;
    std::vector<std::int64_t> positions;
};

}  // namespace

TEST(TextRangeInput, ReadsTheLinesOfItsRangeOnly)
{
    CTempDir dir;
    WriteFileBytes("script.sqb", "DROP a;\r\nINSERT b;\r\nc\r\nlast");
    CTextInputFile file;
    ASSERT_TRUE(file.Open("script.sqb"));
    // The lines begin at 0, 9, 20 and 23, and the file has 27 bytes. The end offset is exclusive:
    // 9 to 15 gives the six bytes "INSERT". A CR is dropped only with an LF inside the range, so
    // 20 to 22 keeps "c\r". An end of 1000 stops at 27.
    const std::vector<RangeCase> cases = {
        {"whole file", 0, CTextRangeInput::kToEndOfFile, {"DROP a;", "INSERT b;", "c", "last"}, {9, 20, 23, 27}},
        {"ends right after lf", 0, 9, {"DROP a;"}, {9}},
        {"starts at a line", 9, 23, {"INSERT b;", "c"}, {20, 23}},
        {"ends between cr and lf", 20, 22, {"c\r"}, {22}},
        {"ends inside a line", 9, 15, {"INSERT"}, {15}},
        {"past the end of the file", 23, 1000, {"last"}, {27}},
        {"empty", 9, 9, {}, {}},
    };
    for (const auto& c : cases) {
        RangeLines got = ReadRange(file.GetBytes(), c.nBegin, c.nEnd);
        EXPECT_EQ(got.lines, c.lines) << c.name;
        EXPECT_EQ(got.positions, c.positions) << c.name;
    }
}

TEST(TextRangeInput, CrLfSplitBetweenBlocksEndsTheLine)
{
    CTempDir dir;
    // The range starts at 3; its first block ends between the CR and the LF.
    std::string head = "x\r\n";
    // The v's fill offsets 3 to kBlock + 1 and the CR is at kBlock + 2, the last byte of the first
    // block; the LF at kBlock + 3 opens the second.
    std::string longLine(kBlock - 1, 'v');
    WriteFileBytes("script.sqb", head + longLine + "\r\nnext\r\n");
    CTextInputFile file;
    ASSERT_TRUE(file.Open("script.sqb"));
    RangeLines got = ReadRange(file.GetBytes(), 3, CTextRangeInput::kToEndOfFile);
    EXPECT_EQ(got.lines, (std::vector<std::string>{longLine, "next"}));
    EXPECT_EQ(got.positions, (std::vector<std::int64_t>{3 + kBlock + 1, 3 + kBlock + 7}));
}

TEST(TextRangeInput, ReadersOnOneDescriptorInTwoThreadsKeepToTheirRanges)
{
    CTempDir dir;
    std::string content;
    std::vector<std::string> expected[2];
    std::int64_t nMiddle = 0;
    for (int half = 0; half < 2; ++half) {
        for (int i = 0; i < 200000; ++i) {
            std::string line = "INSERT " + std::to_string(half) + " " + std::to_string(i) + ";";
            content += line + "\r\n";
            expected[half].push_back(line);
        }
        // The first half ends behind a CR LF, so the second thread starts at the beginning of a
        // line.
        if (half == 0)
            nMiddle = static_cast<std::int64_t>(content.size());
    }
    WriteFileBytes("script.sqb", content);
    CTextInputFile file;
    ASSERT_TRUE(file.Open("script.sqb"));

    // Each thread fills its own element, and both are joined before the comparison, so no lock is
    // needed.
    std::vector<std::string> got[2];
    auto read = [&](int half, std::int64_t nBegin, std::int64_t nEnd) {
        got[half] = ReadRange(file.GetBytes(), nBegin, nEnd).lines;
    };
    std::thread first(read, 0, 0, nMiddle);
    std::thread second(read, 1, nMiddle, file.GetSize());
    first.join();
    second.join();
    EXPECT_EQ(got[0], expected[0]);
    EXPECT_EQ(got[1], expected[1]);
    EXPECT_EQ(::lseek(file.GetFd(), 0, SEEK_CUR), 0) << "the descriptor's offset stays for its owner";
    std::string line;
    ASSERT_TRUE(file.ReadLine(line));
    EXPECT_EQ(line, expected[0].front());
}

TEST(TextRangeInput, ReadFailureRaisesTheFileErrorNamingTheGivenName)
{
    CTempDir dir;
    ::mkdir("adir", 0755);
    // A directory opens read-only without error, but reading its descriptor fails with EISDIR.
    int fd = ::open("adir", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    const CPlainBytes bytes(fd, "morkhal_recs.sqb");
    CTextRangeInput input(bytes, 0, 100);
    std::string line;
    try {
        input.ReadLine(line);
        ADD_FAILURE() << "reading a directory must fail";
    } catch (const CFileException& error) {
        EXPECT_EQ(error.GetFileName(), "morkhal_recs.sqb");
        EXPECT_EQ(error.GetErrno(), EISDIR);
    }
    ::close(fd);
}

// A line over the limit is read to its end, kept only up to the limit, and
// told apart with its whole length, also across blocks and before a CR.
TEST(TextRangeInput, LineOverTheLimitIsCutAndMeasured)
{
    CTempDir dir;
    std::string huge(3 * kBlock + 5, 'h');
    WriteFileBytes("script.sqb", "abcdef\r\nabc\r\n" + huge + "\r\nab\nabcd");
    CTextInputFile file;
    ASSERT_TRUE(file.Open("script.sqb"));
    CTextRangeInput input(file.GetBytes(), 0, CTextRangeInput::kToEndOfFile);
    input.SetLineLimit(3);
    struct Expected
    {
        std::string kept;
        bool bCut;
        std::int64_t nLength;
    };
    // The limit counts bytes without the line end: "abc" before CR LF is exactly 3 and stays
    // whole, while "abcdef" keeps 3 of its 6. The last line has no LF and is measured all the
    // same.
    for (const Expected& e : std::vector<Expected>{{"abc", true, 6},
                                                   {"abc", false, 3},
                                                   {"hhh", true, 3 * kBlock + 5},
                                                   {"ab", false, 2},
                                                   {"abc", true, 4}}) {
        std::string line;
        ASSERT_TRUE(input.ReadLine(line));
        EXPECT_EQ(line, e.kept);
        EXPECT_EQ(input.WasCut(), e.bCut) << e.kept;
        EXPECT_EQ(input.GetLineLength(), e.nLength) << e.kept;
    }
    std::string line;
    EXPECT_FALSE(input.ReadLine(line));
}
