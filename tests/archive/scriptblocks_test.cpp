/*
 * Writes scripts to a temporary directory, scans them with ScanScriptBlocks and checks how the
 * text is divided into a header, one block from each DROP line to the next, an end line and a
 * trailer. The scan returns byte ranges with line numbers, so the helpers cut the same ranges out
 * of the string that was written and compare text and number together. The later tests cover lines
 * that lie across read boundaries, a failing read, and bSaveShaped, the flag that tells whether a
 * script has the strict form a save writes. A CTempDir comes first in every test, before any file
 * is made under a relative name.
 */
#include "archive/restore/scriptblocks.h"
#include "platform/fileexception.h"
#include "platform/textinputfile.h"
#include "platform/textrangeinput.h"
#include "tests/support/tempdir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Each call writes script.sqb anew under the same name, so a test can scan many scripts in turn or
// open the last one again afterwards. The file object ends with the call; the result is then read
// as offsets into the caller's string.
ScriptBlocks Scan(const std::string& script)
{
    WriteFileBytes("script.sqb", script);
    CTextInputFile file;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one. A failed open is therefore recorded and the scan still runs.
    EXPECT_TRUE(file.Open("script.sqb"));
    return ScanScriptBlocks(file);
}

// A range as its bytes and the number of its first line, to compare at once.
std::pair<std::string, long> Part(const std::string& script, const ScriptRange& range)
{
    // The range is half open: nEnd is the offset just past the last byte, so nEnd - nBegin is the
    // length and an empty range gives an empty string. The script must be the very text that was
    // scanned, or the offsets cut the wrong bytes.
    return {script.substr(static_cast<std::size_t>(range.nBegin), static_cast<std::size_t>(range.nEnd - range.nBegin)),
            range.nFirstLine};
}

using Parts = std::vector<std::pair<std::string, long>>;

// Keeps the order of the scan, so a comparison also fails when the right blocks come back in the
// wrong order.
Parts Blocks(const std::string& script, const ScriptBlocks& blocks)
{
    Parts parts;
    for (const auto& block : blocks.blocks)
        parts.push_back(Part(script, block));
    return parts;
}

const std::string kHeader = "DO 'tolmarin script', 2;\r\nSET time_zone = '+00:00';\r\n";

const std::string kFirst =
    "DROP TABLE IF EXISTS `first_index_abc`;\r\n"
    "SET NAMES utf8mb4;\r\n"
    "CREATE TABLE `first_index_abc` (`a` int(11) NOT NULL) ENGINE=InnoDB;\r\n"
    "SET NAMES binary;\r\n"
    "LOCK TABLES `first_index_abc` WRITE;\r\n"
    "INSERT INTO `first_index_abc` VALUES (1),(2);\r\n"
    "SELECT COUNT(*) FROM `first_index_abc` HAVING COUNT(*) <> 2;\r\n"
    "UNLOCK TABLES;\r\n"
    "\r\n"
    "\r\n";

// Nine lines, one fewer than the first block, because a table without rows has no INSERT line and
// its row count is checked against 0.
const std::string kSecond =
    "DROP TABLE IF EXISTS `secnd_index_abc`;\r\n"
    "SET NAMES utf8mb4;\r\n"
    "CREATE TABLE `secnd_index_abc` (`b` text) ENGINE=InnoDB;\r\n"
    "SET NAMES binary;\r\n"
    "LOCK TABLES `secnd_index_abc` WRITE;\r\n"
    "SELECT COUNT(*) FROM `secnd_index_abc` HAVING COUNT(*) <> 0;\r\n"
    "UNLOCK TABLES;\r\n"
    "\r\n"
    "\r\n";

// The number is the count of blocks, here the two above, and comes back as nEndCount.
const std::string kEnd = "DO 'tolmarin script end', 2;\r\n";

}  // namespace

TEST(ScriptBlocks, NewScriptDividesIntoHeaderBlocksAndEndLine)
{
    CTempDir dir;
    const std::string script = kHeader + kFirst + kSecond + kEnd;
    ScriptBlocks blocks = Scan(script);
    EXPECT_EQ(blocks.nVersion, 2);
    EXPECT_EQ(Part(script, blocks.header), std::make_pair(kHeader, 1L));
    EXPECT_EQ(Blocks(script, blocks), (Parts{{kFirst, 3}, {kSecond, 13}}));
    // ASSERT, since the next line dereferences the optional.
    ASSERT_TRUE(blocks.endLine);
    EXPECT_EQ(Part(script, *blocks.endLine), std::make_pair(kEnd, 22L));
    EXPECT_EQ(blocks.nEndCount, 2);
    // With nothing after the end line the trailer is an empty range, but it still carries the
    // number the next line would have.
    EXPECT_EQ(Part(script, blocks.trailer), std::make_pair(std::string(), 23L));
    EXPECT_EQ(blocks.nSize, static_cast<std::int64_t>(script.size()));

    // A block read apart gives its statements.
    CTextInputFile file;
    ASSERT_TRUE(file.Open("script.sqb"));
    CTextRangeInput input(file.GetFd(), blocks.blocks[1].nBegin, blocks.blocks[1].nEnd, file.GetFileName());
    std::vector<std::string> lines;
    std::string line;
    while (input.ReadLine(line))
        lines.push_back(line);
    // Seven statements and the two empty lines. The last empty line is still returned as a line,
    // and the front line shows that the line end is stripped.
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines.front(), "DROP TABLE IF EXISTS `secnd_index_abc`;");
    EXPECT_EQ(lines.back(), "");
}

TEST(ScriptBlocks, OldScriptIsAllBlocks)
{
    CTempDir dir;
    // Without the first line, a line like the end line is a statement of its block.
    const std::string first = "DROP TABLE IF EXISTS `short_index_abc`;\r\n";
    const std::string second = "DROP TABLE IF EXISTS `other_index_abc`;\r\n"
                               "CREATE TABLE `other_index_abc` (`a` int(11) NOT NULL DEFAULT '0');\r\n"
                               "LOCK TABLES `other_index_abc` WRITE;\r\n"
                               "DO 'tolmarin script end', 2;\r\n"
                               "UNLOCK TABLES;\r\n\r\n\r\n";
    const std::string script = first + second;
    ScriptBlocks blocks = Scan(script);
    EXPECT_EQ(blocks.nVersion, 0);
    EXPECT_EQ(Part(script, blocks.header), std::make_pair(std::string(), 1L));
    // The second block holds seven lines, 2 to 8, including the one that looks like an end line,
    // so the trailer is numbered 9.
    EXPECT_EQ(Blocks(script, blocks), (Parts{{first, 1}, {second, 2}}));
    EXPECT_FALSE(blocks.endLine);
    EXPECT_EQ(Part(script, blocks.trailer), std::make_pair(std::string(), 9L));
}

TEST(ScriptBlocks, EdgesOfTheScript)
{
    CTempDir dir;
    struct Case
    {
        const char* name;
        std::string script;
        Parts header;  // one part: the header
        Parts blocks;
        Parts endLine;  // none or one
        Parts trailer;
    };
    const std::string cutEnd = "DO 'tolmarin script end', 2";
    const std::string lastEnd = "DO 'tolmarin script end', 0;";
    const std::vector<Case> cases = {
        {"no table", kHeader + "DO 'tolmarin script end', 0;\r\n", {{kHeader, 1}}, {},
         {{"DO 'tolmarin script end', 0;\r\n", 3}}, {{"", 4}}},
        {"end line without line end", kHeader + lastEnd, {{kHeader, 1}}, {}, {{lastEnd, 3}}, {{"", 4}}},
        {"end line cut short", kHeader + kFirst + cutEnd, {{kHeader, 1}}, {{kFirst + cutEnd, 3}}, {}, {{"", 13}}},
        {"lines after the end line", kHeader + kFirst + kEnd + kSecond, {{kHeader, 1}}, {{kFirst, 3}},
         {{kEnd, 13}}, {{kSecond, 14}}},
        {"empty file", "", {{"", 1}}, {}, {}, {{"", 1}}},
        {"lf only", "DROP TABLE IF EXISTS `a`;\nx\n", {{"", 1}}, {{"DROP TABLE IF EXISTS `a`;\nx\n", 1}}, {}, {{"", 3}}},
    };
    for (const auto& c : cases) {
        ScriptBlocks blocks = Scan(c.script);
        EXPECT_EQ(Parts{Part(c.script, blocks.header)}, c.header) << c.name;
        EXPECT_EQ(Blocks(c.script, blocks), c.blocks) << c.name;
        // The optional becomes a list of none or one part, so a missing end line and a wrong one
        // are both caught by the same comparison.
        EXPECT_EQ(blocks.endLine ? Parts{Part(c.script, *blocks.endLine)} : Parts{}, c.endLine) << c.name;
        EXPECT_EQ(Parts{Part(c.script, blocks.trailer)}, c.trailer) << c.name;
    }
}

TEST(ScriptBlocks, BlockLinesAcrossReadBoundaries)
{
    CTempDir dir;
    // The scan reads 1 MiB at a time: the second DROP line is split by the
    // first boundary, the third starts right at the second.
    const std::size_t kRead = 1 << 20;
    // Builds a block of exactly nSize bytes and two lines. The 5 is the length of the closing
    // quote, bracket, semicolon, CR and LF. nSize must be at least the head plus 5, or the
    // unsigned subtraction wraps.
    auto block = [](const std::string& name, std::size_t nSize) {
        std::string head = "DROP TABLE IF EXISTS `" + name + "`;\r\nINSERT INTO `" + name + "` VALUES ('";
        return head + std::string(nSize - head.size() - 5, 'v') + "');\r\n";
    };
    // Ends 10 bytes before the first boundary, so the first read stops right after the words DROP
    // TABLE of the second block.
    const std::string first = block("a", kRead - 10);
    // The 10 extra bytes make up for the 10 missing above: both blocks together are exactly 2 MiB,
    // where the third begins.
    const std::string second = block("b", kRead + 10);
    const std::string third = "DROP TABLE IF EXISTS `c`;\r\n";
    const std::string script = first + second + third;
    ScriptBlocks blocks = Scan(script);
    EXPECT_EQ(Blocks(script, blocks), (Parts{{first, 1}, {second, 3}, {third, 5}}));
}

TEST(ScriptBlocks, ReadFailureRaisesTheFileErrorNamingTheGivenName)
{
    CTempDir dir;
    ::mkdir("adir", 0755);
    // A directory can be opened for reading, but read() on it fails, which gives a read error
    // without a broken disk.
    int fd = ::open("adir", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    EXPECT_THROW(
        {
            try {
                ScanScriptBlocks(fd, "morkhal_recs.sqb");
            } catch (const CFileException& error) {
                EXPECT_EQ(error.GetFileName(), "morkhal_recs.sqb");
                // Thrown again so that EXPECT_THROW still sees the exception after the name has
                // been checked.
                throw;
            }
        },
        CFileException);
    ::close(fd);
}

// Only a script in the shape a save writes is run block beside block: any
// line out of that shape, anywhere up to the end line, keeps it in order.
TEST(ScriptBlocks, SaveShapeIsEveryLineAsASaveWritesIt)
{
    CTempDir dir;
    // The search goes on behind the inserted text, so a replacement may contain the text it
    // replaces, as in the case that puts an INSERT before UNLOCK TABLES. Otherwise it would find
    // its own output without end.
    auto replace = [](std::string text, const std::string& from, const std::string& to) {
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
        return text;
    };
    // Most false cases change one thing in a script that would otherwise pass. The row of another
    // table names one that does exist in the script, so it is the wrong block that counts. The
    // long end line still means 2, but its zeros carry it to more than 86 characters. Table names
    // that differ only in letter case count as the same table.
    const struct
    {
        const char* name;
        std::string script;
        bool bShaped;
    } cases[] = {
        {"saved", kHeader + kFirst + kSecond + kEnd, true},
        {"no table", kHeader + "DO 'tolmarin script end', 0;\r\n", true},
        {"lf only", replace(kHeader + kFirst + kEnd, "\r\n", "\n"), true},
        {"lines after the end line", kHeader + kFirst + kEnd + "SET GLOBAL x = 1;\r\n", true},
        {"no first line", kFirst + kSecond + kEnd, false},
        {"no end line", kHeader + kFirst + kSecond, false},
        {"end line past the first 64 bytes", kHeader + kFirst + kSecond + "DO 'tolmarin script end', " +
                                                 std::string(60, '0') + "2;\r\n", false},
        {"DROP in small letters", kHeader + replace(kFirst, "DROP TABLE IF EXISTS", "drop table if exists") + kEnd,
         false},
        {"one table twice", kHeader + kFirst + kFirst + kEnd, false},
        {"one table twice in other letters", kHeader + kFirst + replace(kFirst, "first_index", "FIRST_index") + kEnd,
         false},
        {"row of another table", kHeader + replace(kFirst, "INSERT INTO `first", "INSERT INTO `secnd") + kSecond + kEnd,
         false},
        {"no SET NAMES", kHeader + replace(kFirst, "SET NAMES utf8mb4;\r\n", "") + kEnd, false},
        {"no UNLOCK", kHeader + replace(kFirst, "UNLOCK TABLES;\r\n", "") + kSecond + kEnd, false},
        {"rows after the row count",
         kHeader + replace(kFirst, "UNLOCK TABLES;", "INSERT INTO `first_index_abc` VALUES (3);\r\nUNLOCK TABLES;") + kEnd,
         false},
        {"time zone in a block", kHeader + replace(kFirst, "SET NAMES binary;", "SET time_zone = '+00:00';") + kEnd,
         false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Scan(c.script).bSaveShaped, c.bShaped) << c.name;
}
