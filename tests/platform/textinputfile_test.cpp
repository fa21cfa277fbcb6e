/*
 * Checks how CTextInputFile opens a file, splits it into lines and reports failures. ReadAll
 * writes a content to input.txt in the current directory, so its caller needs a live CTempDir,
 * then reads until ReadLine returns false. The remaining tests cover a missing file, a read that
 * fails after a good open, and a FIFO without a writer.
 */
#include "platform/fileexception.h"
#include "platform/textinputfile.h"
#include "platform/uniquefd.h"
#include "tests/support/tempdir.h"

#include <chrono>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/stat.h>
#include <vector>

namespace {

std::vector<std::string> ReadAll(const std::string& content)
{
    WriteFileBytes("input.txt", content);
    CTextInputFile file;
    EXPECT_TRUE(file.Open("input.txt"));
    std::vector<std::string> lines;
    std::string line;
    while (file.ReadLine(line))
        lines.push_back(line);
    return lines;
}

struct LineCase
{
    const char* name;
    std::string content;
    std::vector<std::string> lines;
};

}  // namespace

TEST(TextInputFile, SplitsLinesAsTheScriptFormatDefines)
{
    CTempDir dir;
    std::string big(3 * 1024 * 1024 + 17, 'v');
    // A CR is dropped only directly before an LF, so "a\rb\r" stays one line with both CRs. The
    // strings with a zero byte are given their lengths, 8 and 5, because they would otherwise end
    // at that byte.
    const std::vector<LineCase> cases = {
        {"crlf", "a;\r\nb;\r\n", {"a;", "b;"}},
        {"lf only", "a;\nb;\n", {"a;", "b;"}},
        {"last line without lf", "a;\r\nb;", {"a;", "b;"}},
        {"empty file", "", {}},
        {"empty lines kept", "\r\n\r\nx\n", {"", "", "x"}},
        {"lone cr stays", "a\rb\r", {"a\rb\r"}},
        {"zero and 0x1a bytes are ordinary", std::string("x\0y\x1az\r\nq", 8), {std::string("x\0y\x1az", 5), "q"}},
        {"line longer than the buffer", big + "\r\n" + big, {big, big}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadAll(c.content), c.lines) << c.name;
}

TEST(TextInputFile, MissingFileCannotBeOpened)
{
    CTempDir dir;
    CTextInputFile file;
    EXPECT_FALSE(file.Open("missing.sqb"));
}

TEST(TextInputFile, ReadFailureRaisesTheFileErrorNamingTheFile)
{
    CTempDir dir;
    // The process's own memory, whose first page is never mapped.
    ::symlink("/proc/self/mem", "mem");
    CTextInputFile file;
    // The open itself must succeed here; the error belongs to the first read, at offset 0.
    ASSERT_TRUE(file.Open("mem")) << file.GetFailureReason();
    std::string line;
    try {
        file.ReadLine(line);
        FAIL() << "reading an unmapped page must fail";
    } catch (const CFileException& error) {
        EXPECT_EQ(error.GetFileName(), "mem");
        EXPECT_EQ(error.GetErrno(), EIO);
    }
}

TEST(TextInputFile, AFifoWithNoWriterOpensAtOnce)
{
    CTempDir dir;
    ASSERT_EQ(::mkfifo("fifo", 0600), 0);
    CTextInputFile file;
    // Opened in a second thread, because a plain read-only open of a FIFO blocks until a writer
    // comes. The future's destructor waits for that thread, so a blocked open has to be released
    // before the test returns.
    auto opened = std::async(std::launch::async, [&] { return file.Open("fifo"); });
    if (opened.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // A writer lets the blocked open return, so that the test can end.
        CUniqueFd writer(::open("fifo", O_WRONLY | O_NONBLOCK | O_CLOEXEC));
        opened.wait();
        FAIL() << "the open waited for a writer";
    }
    EXPECT_TRUE(opened.get()) << file.GetFailureReason();
}
