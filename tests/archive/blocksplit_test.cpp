/*
 * Builds saved-table scripts in memory, writes them to disk, scans them into blocks and checks
 * where SplitBlock cuts the rows for a restore in pieces. Block assembles the lines, Scan frames
 * and writes them and leaves text, open file and scan result in one Scanned, and Bytes turns the
 * returned offsets back into text to compare. A CTempDir has to exist before Scan, which writes
 * under a relative name. One test checks a block that can be cut, the other varies that same block
 * one detail at a time and expects no split.
 */
#include "archive/restore/blocksplit.h"
#include "archive/restore/scriptblocks.h"
#include "platform/textinputfile.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// Taken from the scanner's own spacing, so the size asked for follows it; twelve lines of 400 KiB
// must still give three pieces of it.
constexpr std::int64_t kPiece = ScriptBlock::kRowCutSpacing;
const std::string kTable = "`index_split00001`";
const std::string kKeyed = "CREATE TABLE " + kTable + " (`id` int(11) NOT NULL, `v` text, PRIMARY KEY (`id`)) ENGINE=InnoDB;";

// An INSERT line of about nBytes, its first row numbered nId.
std::string Rows(int nId, std::size_t nBytes)
{
    std::string line = "INSERT INTO " + kTable + " VALUES (" + std::to_string(nId) + ", '";
    // The 3 leaves room for the closing "');", so the line has exactly nBytes without its line
    // end: for id 1 and 409600 bytes the start takes 43 and 409554 letters are added. nBytes must
    // exceed the start plus 3, or the unsigned count wraps.
    line.append(nBytes - line.size() - 3, 'v');
    return line + "');";
}

// A block as a save writes it, with nLines INSERT lines of nBytes each.
Lines Block(const std::string& create, int nLines, std::size_t nBytes)
{
    Lines lines = {"DROP TABLE IF EXISTS " + kTable + ";", "SET NAMES utf8mb4;", create, "SET NAMES binary;",
                   "LOCK TABLES " + kTable + " WRITE;"};
    for (int i = 0; i < nLines; ++i)
        lines.push_back(Rows(i + 1, nBytes));
    // Each INSERT line holds one row, so nLines is also the row count. The two empty strings
    // become the blank lines that end the block.
    lines.insert(lines.end(), {"SELECT COUNT(*) FROM " + kTable + " HAVING COUNT(*) <> " + std::to_string(nLines) + ";",
                               "UNLOCK TABLES;", "", ""});
    return lines;
}

struct Scanned
{
    std::string text;
    ScriptBlocks blocks;
    CTextInputFile file;
};

// Fills a reference instead of returning a value, because the ASSERT macros need a void function.
void Scan(const Lines& block, Scanned& scanned)
{
    scanned.text = "DO 'tolmarin script', 2;\r\nSET time_zone = '+00:00';\r\n";
    for (const auto& line : block)
        scanned.text += line + "\r\n";
    scanned.text += "DO 'tolmarin script end', 1;\r\n";
    WriteFileBytes("script.sqb", scanned.text);
    ASSERT_TRUE(scanned.file.Open("script.sqb"));
    scanned.blocks = ScanScriptBlocks(scanned.file);
    ASSERT_EQ(scanned.blocks.blocks.size(), 1u);
}

// nEnd is one past the last byte, so ranges that touch share no byte.
std::string Bytes(const std::string& text, const ScriptRange& range)
{
    return text.substr(static_cast<std::size_t>(range.nBegin), static_cast<std::size_t>(range.nEnd - range.nBegin));
}

}  // namespace

// The pieces are the block's INSERT lines, whole, in order, without gap or
// overlap, each at least the size asked for; head and tail are the rest.
TEST(BlockSplit, SavedBlockOfAKeyedInnoDBTableIsCutIntoWholeLines)
{
    CTempDir dir;
    Scanned s;
    const Lines block = Block(kKeyed, 12, 400 * 1024);
    Scan(block, s);
    const ScriptBlock& scanned = s.blocks.blocks[0];
    EXPECT_EQ(scanned.rowCuts.front().nLine, 8);
    EXPECT_EQ(scanned.rowsEnd.nLine, 20);

    auto split = SplitBlock(s.file, scanned, kPiece);
    ASSERT_TRUE(split);
    EXPECT_EQ(split->strTable, "index_split00001");
    std::string head;
    for (int i = 0; i < 5; ++i)
        head += block[static_cast<std::size_t>(i)] + "\r\n";
    EXPECT_EQ(Bytes(s.text, split->head), head);
    EXPECT_EQ(split->head.nFirstLine, 3);
    EXPECT_EQ(Bytes(s.text, split->tail), block[17] + "\r\n" + block[18] + "\r\n\r\n\r\n");
    EXPECT_EQ(split->tail.nFirstLine, 20);

    ASSERT_GE(split->pieces.size(), 3u);
    std::string rows;
    long nLine = 8;
    for (const ScriptRange& piece : split->pieces) {
        // This holds for the last piece too, so a short remainder may not stand as a piece of its
        // own.
        EXPECT_GE(piece.nEnd - piece.nBegin, kPiece);
        EXPECT_EQ(piece.nFirstLine, nLine);
        const std::string bytes = Bytes(s.text, piece);
        ASSERT_TRUE(bytes.starts_with("INSERT INTO ") && bytes.ends_with("');\r\n"));
        // Counting line ends gives the line where the next piece must start; a skipped or repeated
        // line would show there.
        nLine += static_cast<long>(std::count(bytes.begin(), bytes.end(), '\n'));
        rows += bytes;
    }
    std::string expected;
    for (int i = 5; i < 17; ++i)
        expected += block[static_cast<std::size_t>(i)] + "\r\n";
    EXPECT_EQ(rows, expected);

    // Larger pieces asked for, fewer given; too large, none.
    auto fewer = SplitBlock(s.file, scanned, 2 * kPiece);
    ASSERT_TRUE(fewer);
    EXPECT_LT(fewer->pieces.size(), split->pieces.size());
    // Three pieces of at least kPiece were found above, so the rows would fill one piece of this
    // size, yet a single piece is no split.
    EXPECT_FALSE(SplitBlock(s.file, scanned, 3 * kPiece));
}

// Any block but the one a save writes for such a table runs whole.
TEST(BlockSplit, OtherBlocksAreNotCut)
{
    CTempDir dir;
    const std::size_t kLine = 400 * 1024;
    // Indexes into the block of twelve rows: 0 to 4 are the head, 5 to 16 the rows, 17 the row
    // count, 18 the unlock. A line inserted at 10 therefore falls between the fifth and sixth
    // rows.
    auto with = [&](std::size_t nIndex, const std::string& line) {
        Lines block = Block(kKeyed, 12, kLine);
        block.insert(block.begin() + static_cast<std::ptrdiff_t>(nIndex), line);
        return block;
    };
    auto replaced = [&](std::size_t nIndex, const std::string& line) {
        Lines block = Block(kKeyed, 12, kLine);
        block[nIndex] = line;
        return block;
    };
    auto without = [&](std::size_t nIndex) {
        Lines block = Block(kKeyed, 12, kLine);
        block.erase(block.begin() + static_cast<std::ptrdiff_t>(nIndex));
        return block;
    };
    const struct
    {
        const char* name;
        Lines block;
    } cases[] = {
        {"MyISAM", Block("CREATE TABLE " + kTable + " (`id` int(11) NOT NULL, PRIMARY KEY (`id`)) ENGINE=MyISAM;", 12, kLine)},
        {"no primary key", Block("CREATE TABLE " + kTable + " (`id` int(11) NOT NULL) ENGINE=InnoDB;", 12, kLine)},
        {"rows too few", Block(kKeyed, 4, kLine)},
        {"another line between the rows", with(10, "SET NAMES utf8mb4;")},
        {"an empty line between the rows", with(10, "")},
        {"another statement in the head", with(4, "SET time_zone = '+00:00';")},
        {"no lock in the head", without(4)},
        {"another statement in the tail", with(18, "SET NAMES utf8mb4;")},
        {"no row count", without(17)},
        {"another table's row count", replaced(17, "SELECT COUNT(*) FROM `index_other0001` HAVING COUNT(*) <> 12;")},
        {"a refused line in the head", replaced(1, "SET GLOBAL max_connections = 1;")},
    };
    for (const auto& c : cases) {
        // Scan still demands exactly one block, so the refusal comes from SplitBlock and not from
        // a script the scanner failed to recognise.
        Scanned s;
        Scan(c.block, s);
        EXPECT_FALSE(SplitBlock(s.file, s.blocks.blocks[0], kPiece)) << c.name;
    }
}
