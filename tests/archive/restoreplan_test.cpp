/*
 * Checks how PlanRestore divides a save script into header, table blocks, end line and trailer,
 * and what it decides about each block and the script as a whole. Helpers build scripts from
 * line-exact pieces, Scan writes one to a file and plans it, and Part, Blocks and Bytes turn the
 * planned byte ranges back into text to compare. Expected line numbers are counted from those
 * pieces, so a line added to a shared constant shifts the expectations of several tests. Every
 * test makes a CTempDir before it touches a file, as the file names are relative.
 */
#include "archive/restore/restoreplan.h"
#include "archive/script/blockdigest.h"
#include "archive/script/scriptlines.h"
#include "platform/fileexception.h"
#include "platform/plainbytes.h"
#include "platform/textinputfile.h"
#include "platform/textrangeinput.h"
#include "tests/support/tempdir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// The file name is the same for each call. Tests that plan many scripts in a loop rely on the
// write replacing the last one, and the test that opens script.sqb again relies on it still being
// there after the plan is returned.
RestorePlan Scan(const std::string& script)
{
    WriteFileBytes("script.sqb", script);
    CTextInputFile file;
    EXPECT_TRUE(file.Open("script.sqb"));
    return PlanRestore(file);
}

// A range as its bytes and the number of its first line, to compare at once.
std::pair<std::string, long> Part(const std::string& script, const ScriptRange& range)
{
    // nEnd is exclusive. An empty range gives an empty string but still a line number, which is
    // how an absent header or trailer is checked; at the end of the script the start equals the
    // size, which substr allows.
    return {script.substr(static_cast<std::size_t>(range.nBegin), static_cast<std::size_t>(range.nEnd - range.nBegin)),
            range.nFirstLine};
}

using Parts = std::vector<std::pair<std::string, long>>;

// Compares the division alone. Modes, digests and segments are left out, so a test that needs
// those looks at the plan itself.
Parts Blocks(const std::string& script, const RestorePlan& blocks)
{
    Parts parts;
    for (const auto& block : blocks.blocks)
        parts.push_back(Part(script, block));
    return parts;
}

// The block's segments follow one another from its start to its end, each
// with the digest of its bytes in the script, and end wherever a range run
// of the block may start or end.
void ExpectSegmentsCover(const std::string& script, const PlannedBlock& block, const std::string& what)
{
    std::set<std::int64_t> ends;
    std::int64_t nBegin = block.nBegin;
    for (const BlockSegment& segment : block.segments) {
        // The strict comparison rules out empty segments. With nBegin moving on to each end and
        // the last check against the block's end, it leaves no room for a gap, an overlap or a
        // missing tail.
        EXPECT_LT(nBegin, segment.nEnd) << what;
        // A fresh digest for each segment: its value depends on its own bytes only and is no
        // running total over the block.
        CBlockDigest digest;
        digest.Add(std::string_view(script).substr(static_cast<std::size_t>(nBegin),
                                                   static_cast<std::size_t>(segment.nEnd - nBegin)));
        EXPECT_EQ(digest.Value(), segment.nDigest) << what << ", segment ending at " << segment.nEnd;
        ends.insert(segment.nEnd);
        nBegin = segment.nEnd;
    }
    EXPECT_EQ(nBegin, block.nEnd) << what;
    for (const ScriptLineStart& cut : block.rowCuts)
        EXPECT_TRUE(ends.contains(cut.nOffset)) << what << ", row cut at " << cut.nOffset;
    // rowsEnd is held to a segment end only when there are row cuts.
    if (!block.rowCuts.empty()) {
        EXPECT_TRUE(ends.contains(block.rowsEnd.nOffset)) << what << ", rows' end";
    }
}

const std::string kHeader = "DO 'tolmarin script', 2;\r\nSET time_zone = '+00:00';\r\n";

const std::string kFirst =
    "DROP TABLE IF EXISTS `first_index_0001`;\r\n"
    "SET NAMES utf8mb4;\r\n"
    "CREATE TABLE `first_index_0001` (`a` int(11) NOT NULL) ENGINE=InnoDB;\r\n"
    "SET NAMES binary;\r\n"
    "LOCK TABLES `first_index_0001` WRITE;\r\n"
    "INSERT INTO `first_index_0001` VALUES (1),(2);\r\n"
    "SELECT COUNT(*) FROM `first_index_0001` HAVING COUNT(*) <> 2;\r\n"
    "UNLOCK TABLES;\r\n"
    "\r\n"
    "\r\n";

const std::string kSecond =
    "DROP TABLE IF EXISTS `secnd_index_0001`;\r\n"
    "SET NAMES utf8mb4;\r\n"
    "CREATE TABLE `secnd_index_0001` (`b` text) ENGINE=InnoDB;\r\n"
    "SET NAMES binary;\r\n"
    "LOCK TABLES `secnd_index_0001` WRITE;\r\n"
    "SELECT COUNT(*) FROM `secnd_index_0001` HAVING COUNT(*) <> 0;\r\n"
    "UNLOCK TABLES;\r\n"
    "\r\n"
    "\r\n";

// The number comes back as nEndCount. It does not decide the division or the shape: several cases
// put this line after a single block and still expect a script in order.
const std::string kEnd = "DO 'tolmarin script end', 2;\r\n";

}  // namespace

TEST(RestorePlan, NewScriptDividesIntoHeaderBlocksAndEndLine)
{
    CTempDir dir;
    const std::string script = kHeader + kFirst + kSecond + kEnd;
    RestorePlan blocks = Scan(script);
    EXPECT_EQ(blocks.nVersion, 2);
    EXPECT_EQ(Part(script, blocks.header), std::make_pair(kHeader, 1L));
    EXPECT_EQ(Blocks(script, blocks), (Parts{{kFirst, 3}, {kSecond, 13}}));
    ASSERT_TRUE(blocks.endLine);
    EXPECT_EQ(Part(script, *blocks.endLine), std::make_pair(kEnd, 22L));
    EXPECT_EQ(blocks.nEndCount, 2);
    // Nothing follows the end line, so the trailer is empty, yet it has the number the next line
    // would bear.
    EXPECT_EQ(Part(script, blocks.trailer), std::make_pair(std::string(), 23L));
    EXPECT_EQ(blocks.nSize, static_cast<std::int64_t>(script.size()));

    // A block read apart gives its statements.
    CTextInputFile file;
    ASSERT_TRUE(file.Open("script.sqb"));
    // The range reader takes offsets in the whole file, just as the plan gives them, and must stop
    // at nEnd: nine lines, the last of them empty, and not the end line that comes next.
    CTextRangeInput input(file.GetBytes(), blocks.blocks[1].nBegin, blocks.blocks[1].nEnd);
    std::vector<std::string> lines;
    std::string line;
    while (input.ReadLine(line))
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines.front(), "DROP TABLE IF EXISTS `secnd_index_0001`;");
    EXPECT_EQ(lines.back(), "");
}

TEST(RestorePlan, OldScriptIsAllBlocks)
{
    CTempDir dir;
    // Without the first line, a line like the end line is a statement of its block.
    const std::string first = "DROP TABLE IF EXISTS `short_index_0001`;\r\n";
    const std::string second = "DROP TABLE IF EXISTS `other_index_0001`;\r\n"
                               "CREATE TABLE `other_index_0001` (`a` int(11) NOT NULL DEFAULT '0');\r\n"
                               "LOCK TABLES `other_index_0001` WRITE;\r\n"
                               "DO 'tolmarin script end', 2;\r\n"
                               "UNLOCK TABLES;\r\n\r\n\r\n";
    const std::string script = first + second;
    RestorePlan blocks = Scan(script);
    EXPECT_EQ(blocks.nVersion, 0);
    EXPECT_EQ(Part(script, blocks.header), std::make_pair(std::string(), 1L));
    EXPECT_EQ(Blocks(script, blocks), (Parts{{first, 1}, {second, 2}}));
    EXPECT_FALSE(blocks.endLine);
    EXPECT_EQ(Part(script, blocks.trailer), std::make_pair(std::string(), 9L));
}

TEST(RestorePlan, EdgesOfTheScript)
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
    // After the end line the search for blocks is over: even a whole block with its own DROP line
    // belongs to the trailer.
    const std::vector<Case> cases = {
        {"no table", kHeader + "DO 'tolmarin script end', 0;\r\n", {{kHeader, 1}}, {},
         {{"DO 'tolmarin script end', 0;\r\n", 3}}, {{"", 4}}},
        {"end line without line end", kHeader + lastEnd, {{kHeader, 1}}, {}, {{lastEnd, 3}}, {{"", 4}}},
        {"end line cut short", kHeader + kFirst + cutEnd, {{kHeader, 1}}, {{kFirst + cutEnd, 3}}, {}, {{"", 13}}},
        {"lines after the end line", kHeader + kFirst + kEnd + kSecond, {{kHeader, 1}}, {{kFirst, 3}},
         {{kEnd, 13}}, {{kSecond, 14}}},
        {"empty file", "", {{"", 1}}, {}, {}, {{"", 1}}},
        {"lf only", "DROP TABLE IF EXISTS `index_a000000001`;\nx\n", {{"", 1}},
         {{"DROP TABLE IF EXISTS `index_a000000001`;\nx\n", 1}}, {}, {{"", 3}}},
    };
    for (const auto& c : cases) {
        RestorePlan blocks = Scan(c.script);
        EXPECT_EQ(Parts{Part(c.script, blocks.header)}, c.header) << c.name;
        EXPECT_EQ(Blocks(c.script, blocks), c.blocks) << c.name;
        // Turns the optional range into a list of none or one, so that absence and content are
        // compared in one step and an empty optional is not dereferenced.
        EXPECT_EQ(blocks.endLine ? Parts{Part(c.script, *blocks.endLine)} : Parts{}, c.endLine) << c.name;
        EXPECT_EQ(Parts{Part(c.script, blocks.trailer)}, c.trailer) << c.name;
    }
}

TEST(RestorePlan, BlockLinesAcrossReadBoundaries)
{
    CTempDir dir;
    // The scan reads 1 MiB at a time: the second DROP line is split by the
    // first boundary, the third starts right at the second.
    const std::size_t kRead = 1 << 20;
    // Gives a two-line block of exactly nSize bytes; the 5 taken off are the closing quote,
    // parenthesis, semicolon, CR and LF. nSize must cover the head and those 5, or the unsigned
    // subtraction wraps.
    auto block = [](const std::string& name, std::size_t nSize) {
        std::string head = "DROP TABLE IF EXISTS `" + name + "`;\r\nINSERT INTO `" + name + "` VALUES ('";
        return head + std::string(nSize - head.size() - 5, 'v') + "');\r\n";
    };
    // Ends 10 bytes before the first boundary, so the first read holds just the words DROP TABLE
    // of the second block.
    const std::string first = block("index_a000000001", kRead - 10);
    // The 10 bytes more make up for the 10 fewer: (kRead - 10) + (kRead + 10) is exactly two
    // reads, where the third block starts.
    const std::string second = block("index_b000000001", kRead + 10);
    const std::string third = "DROP TABLE IF EXISTS `index_c000000001`;\r\n";
    const std::string script = first + second + third;
    RestorePlan blocks = Scan(script);
    EXPECT_EQ(Blocks(script, blocks), (Parts{{first, 1}, {second, 3}, {third, 5}}));
}

TEST(RestorePlan, ReadFailureRaisesTheFileErrorNamingTheGivenName)
{
    CTempDir dir;
    ::mkdir("adir", 0755);
    // A directory can be opened for reading, but read() on it fails, so the error comes up while
    // the plan is being made and not at the open.
    int fd = ::open("adir", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    EXPECT_THROW(
        {
            try {
                // The name handed over differs from the directory's, so the check below can tell
                // which of the two the error carries.
                PlanRestore(CPlainBytes(fd, "morkhal_recs.sqb"));
            } catch (const CFileException& error) {
                // EXPECT_THROW looks at the type only, so the name is checked here and the
                // exception is then thrown on to it.
                EXPECT_EQ(error.GetFileName(), "morkhal_recs.sqb");
                throw;
            }
        },
        CFileException);
    ::close(fd);
}

namespace {

// The search goes on after the inserted text, so a replacement that contains what it replaces,
// such as a row put before UNLOCK TABLES, does not loop. An empty from would be found at every
// position without end. A from that does not occur leaves the text as it was, so keep the cases in
// step with the wording of kFirst and kSecond.
std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace

// Only a script in the shape a save writes is run block beside block: any
// line out of that shape, anywhere up to the end line, keeps it in order on
// one connection, and so do tables tied by a foreign key. The lines are read
// as they run: as the server reads them.
TEST(RestorePlan, BlocksRunSideBySideOnlyInTheShapeASaveWritesAndWithoutForeignKeys)
{
    CTempDir dir;
    using enum EOneConnection;
    // Takes the place of the whole CREATE line of kSecond, so the block keeps its lines and its
    // shape, and only the reference ties the two tables.
    const std::string foreignKey = "CREATE TABLE `secnd_index_0001` (`b` int(11), CONSTRAINT `f` FOREIGN KEY (`b`) "
                                   "REFERENCES `first_index_0001` (`a`)) ENGINE=InnoDB;";
    const struct
    {
        const char* name;
        std::string script;
        // ForeignKeys stands apart from NotSaveShaped: such a script is in shape, and its line is
        // therefore 0.
        EOneConnection oneConnection;
        long nOutOfShapeLine;
    } cases[] = {
        {"saved", kHeader + kFirst + kSecond + kEnd, None, 0},
        {"no table", kHeader + "DO 'tolmarin script end', 0;\r\n", None, 0},
        {"lf only", Replace(kHeader + kFirst + kEnd, "\r\n", "\n"), None, 0},
        {"lines after the end line", kHeader + kFirst + kEnd + "SET GLOBAL x = 1;\r\n", None, 0},
        {"DROP in small letters", kHeader + Replace(kFirst, "DROP TABLE IF EXISTS", "drop table if exists") + kEnd,
         None, 0},
        {"a comment that names REFERENCES",
         kHeader + Replace(kFirst, "ENGINE=InnoDB", "ENGINE=InnoDB COMMENT=' REFERENCES `x` '") + kEnd, None, 0},
        {"foreign key", kHeader + kFirst + Replace(kSecond, "CREATE TABLE `secnd_index_0001` (`b` text) ENGINE=InnoDB;",
                                                   foreignKey) + kEnd,
         ForeignKeys, 0},
        {"no first line", kFirst + kSecond + kEnd, NotSaveShaped, 1},
        {"no end line", kHeader + kFirst + kSecond, NotSaveShaped, 22},
        {"one table twice", kHeader + kFirst + kFirst + kEnd, NotSaveShaped, 13},
        {"one table twice in other letters", kHeader + kFirst + Replace(kFirst, "first_index", "FIRST_index") + kEnd,
         NotSaveShaped, 13},
        {"row of another table", kHeader + Replace(kFirst, "INSERT INTO `first", "INSERT INTO `secnd") + kSecond + kEnd,
         NotSaveShaped, 8},
        {"row of another database", kHeader + Replace(kFirst, "INSERT INTO `first", "INSERT INTO `x`.`first") + kEnd,
         NotSaveShaped, 8},
        {"no SET NAMES", kHeader + Replace(kFirst, "SET NAMES utf8mb4;\r\n", "") + kEnd, NotSaveShaped, 4},
        {"no UNLOCK", kHeader + Replace(kFirst, "UNLOCK TABLES;\r\n", "") + kSecond + kEnd, NotSaveShaped, 12},
        {"rows after the row count",
         kHeader + Replace(kFirst, "UNLOCK TABLES;", "INSERT INTO `first_index_0001` VALUES (3);\r\nUNLOCK TABLES;") + kEnd,
         NotSaveShaped, 10},
        {"time zone in a block", kHeader + Replace(kFirst, "SET NAMES binary;", "SET time_zone = '+00:00';") + kEnd,
         NotSaveShaped, 6},
        {"a refused line", kHeader + Replace(kFirst, "SET NAMES binary;", "SET GLOBAL x = 1;") + kEnd, NotSaveShaped, 6},
    };
    for (const auto& c : cases) {
        RestorePlan plan = Scan(c.script);
        EXPECT_EQ(plan.oneConnection, c.oneConnection) << c.name;
        EXPECT_EQ(plan.nOutOfShapeLine, c.nOutOfShapeLine) << c.name;
    }
}

namespace {

using Lines = std::vector<std::string>;

// The tests ask for pieces of this size or a multiple of it, in step with the spacing the plan
// uses for its row cuts.
constexpr std::int64_t kPiece = PlannedBlock::kRowCutSpacing;
const std::string kTable = "`index_split00001`";
// The form of table that can be cut: InnoDB, with a primary key and no sequence default.
// OtherBlocksAreNotCut changes these one at a time.
const std::string kKeyed = "CREATE TABLE " + kTable + " (`id` int(11) NOT NULL, `v` text, PRIMARY KEY (`id`)) ENGINE=InnoDB;";

// An INSERT line of about nBytes, its first row numbered nId.
std::string Rows(int nId, std::size_t nBytes)
{
    // The 3 bytes held back below are the closing quote, parenthesis and semicolon, so the line is
    // exactly nBytes long before its line end. nBytes must cover the text before the values plus
    // those 3, or the subtraction wraps.
    std::string line = "INSERT INTO " + kTable + " VALUES (" + std::to_string(nId) + ", '";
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
    lines.insert(lines.end(), {"SELECT COUNT(*) FROM " + kTable + " HAVING COUNT(*) <> " + std::to_string(nLines) + ";",
                               "UNLOCK TABLES;", "", ""});
    return lines;
}

// Keeps the text beside its plan, since the plan's ranges are byte offsets and can be read only
// against the script they were taken from.
struct Planned
{
    std::string text;
    RestorePlan plan;
};

// The lines come without line ends and get CR LF here. The check on the number of blocks does not
// stop the caller, so the tests assert it again before they index blocks[0].
Planned PlanOf(const Lines& block)
{
    Planned planned;
    planned.text = kHeader;
    for (const auto& line : block)
        planned.text += line + "\r\n";
    planned.text += "DO 'tolmarin script end', 1;\r\n";
    planned.plan = Scan(planned.text);
    EXPECT_EQ(planned.plan.blocks.size(), 1u);
    return planned;
}

std::string Bytes(const std::string& text, const ScriptRange& range)
{
    return text.substr(static_cast<std::size_t>(range.nBegin), static_cast<std::size_t>(range.nEnd - range.nBegin));
}

}  // namespace

// The pieces are the block's INSERT lines, whole, in order, without gap or
// overlap, each at least the size asked for; head and tail are the rest,
// and the rows go on in the names the head set.
TEST(RestorePlan, SavedBlockOfAKeyedInnoDBTableIsCutIntoWholeLines)
{
    CTempDir dir;
    const Lines block = Block(kKeyed, 12, 400 * 1024);
    Planned s = PlanOf(block);
    ASSERT_EQ(s.plan.blocks.size(), 1u);
    const PlannedBlock& planned = s.plan.blocks[0];
    EXPECT_EQ(planned.rowCuts.front().nLine, 8);
    EXPECT_EQ(planned.rowsEnd.nLine, 20);
    ASSERT_TRUE(planned.bSplittable);
    EXPECT_EQ(planned.strTable, "index_split00001");
    ExpectSegmentsCover(s.text, planned, "a block in pieces");
    std::string head;
    for (int i = 0; i < 5; ++i)
        head += block[static_cast<std::size_t>(i)] + "\r\n";
    EXPECT_EQ(Bytes(s.text, planned.head), head);
    EXPECT_EQ(planned.head.nFirstLine, 3);
    EXPECT_EQ(Bytes(s.text, planned.tail), block[17] + "\r\n" + block[18] + "\r\n\r\n\r\n");
    EXPECT_EQ(planned.tail.nFirstLine, 20);

    // The rows come to 12 * (400 * 1024 + 2) = 4,915,224 bytes. That must give at least three
    // pieces at kPiece and none at three times kPiece, so a change of kRowCutSpacing may need
    // another row size here.
    const std::vector<ScriptRange> pieces = CutRows(planned, kPiece);
    ASSERT_GE(pieces.size(), 3u);
    std::string rows;
    long nLine = 8;
    for (const ScriptRange& piece : pieces) {
        // This holds for the last piece too: rows left over that fall short of the size have to go
        // into a piece with others.
        EXPECT_GE(piece.nEnd - piece.nBegin, kPiece);
        EXPECT_EQ(piece.nFirstLine, nLine);
        const std::string bytes = Bytes(s.text, piece);
        ASSERT_TRUE(bytes.starts_with("INSERT INTO ") && bytes.ends_with("');\r\n"));
        // The values hold no line ends, so the count of them in this piece tells at which line the
        // next one must begin.
        nLine += static_cast<long>(std::count(bytes.begin(), bytes.end(), '\n'));
        rows += bytes;
    }
    std::string expected;
    for (int i = 5; i < 17; ++i)
        expected += block[static_cast<std::size_t>(i)] + "\r\n";
    EXPECT_EQ(rows, expected);

    // Larger pieces asked for, fewer given; too large, none.
    auto fewer = CutRows(planned, 2 * kPiece);
    EXPECT_GE(fewer.size(), 2u);
    EXPECT_LT(fewer.size(), pieces.size());
    EXPECT_TRUE(CutRows(planned, 3 * kPiece).empty());
}

// Any block but the one a save writes for such a table runs whole.
TEST(RestorePlan, OtherBlocksAreNotCut)
{
    CTempDir dir;
    // The same row size as in the test above that does get pieces. With twelve such rows it is the
    // form of a block that keeps it whole, and only the case with four rows is about size.
    const std::size_t kLine = 400 * 1024;
    // Inserts before the given index: 10 falls after the fifth row, 4 just before LOCK TABLES, and
    // 18 between the row count and UNLOCK TABLES.
    auto with = [&](std::size_t nIndex, const std::string& line) {
        Lines block = Block(kKeyed, 12, kLine);
        block.insert(block.begin() + static_cast<std::ptrdiff_t>(nIndex), line);
        return block;
    };
    // Keeps the number of lines: 17 is the row count and 1 the first SET NAMES.
    auto replaced = [&](std::size_t nIndex, const std::string& line) {
        Lines block = Block(kKeyed, 12, kLine);
        block[nIndex] = line;
        return block;
    };
    // Index 4 takes away the lock and 17 the row count. Like the other two helpers it builds a new
    // block each time, so no case sees another's change.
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
        {"a sequence default", Block("CREATE TABLE " + kTable + " (`id` int(11) NOT NULL DEFAULT nextval(`index_seq000001`), "
                                     "PRIMARY KEY (`id`)) ENGINE=InnoDB;", 12, kLine)},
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
        Planned s = PlanOf(c.block);
        ASSERT_EQ(s.plan.blocks.size(), 1u) << c.name;
        EXPECT_TRUE(CutRows(s.plan.blocks[0], kPiece).empty()) << c.name;
    }
}

// A block that starts as a save writes it builds its table beside; one that
// does not is refused, unless it is the one a script is cut in or a first
// format's block of an empty table; only one that holds its rows to its
// UNLOCK TABLES (and its row count, in this format) is whole.
TEST(RestorePlan, BlocksThatStartAsSavedBuildTheirTableApart)
{
    CTempDir dir;
    const std::string referring = "CREATE TABLE `secnd_index_0001` (`b` int(11), CONSTRAINT `f` FOREIGN KEY (`b`) "
                                  "REFERENCES `first_index_0001` (`a`)) ENGINE=InnoDB;";
    // The first format: no first line, no SET NAMES and no row count, so UNLOCK TABLES alone makes
    // this block whole.
    const std::string older = "DROP TABLE IF EXISTS `short_index_0001`;\r\nCREATE TABLE `short_index_0001` (`a` int);\r\n"
                              "LOCK TABLES `short_index_0001` WRITE;\r\nINSERT INTO `short_index_0001` VALUES (1);\r\n"
                              "UNLOCK TABLES;\r\n";
    const struct
    {
        const char* name;
        std::string script;
        std::vector<std::string> modes;  // of each block: its mode, whole or not, tied or not
    } cases[] = {
        {"saved", kHeader + kFirst + kSecond + kEnd, {"beside whole", "beside whole"}},
        {"older", older, {"beside whole"}},
        {"cut in the rows", kHeader + kFirst.substr(0, kFirst.find("SELECT")), {"beside"}},
        {"cut in the head", kHeader + kFirst.substr(0, kFirst.find("LOCK")), {"cut"}},
        {"a line out of place in the rows",
         kHeader + Replace(kFirst, "SELECT COUNT", "SET time_zone = '+00:00';\r\nSELECT COUNT") + kEnd, {"beside"}},
        {"a line out of place in the head",
         kHeader + Replace(kFirst, "LOCK TABLES", "SET time_zone = '+00:00';\r\nLOCK TABLES") + kEnd, {"refused"}},
        {"no row count", kHeader + Replace(kFirst, "SELECT COUNT(*) FROM `first_index_0001` HAVING COUNT(*) <> 2;\r\n", "") +
                             kEnd, {"beside"}},
        {"tied by a foreign key",
         kHeader + kFirst + Replace(kSecond, "CREATE TABLE `secnd_index_0001` (`b` text) ENGINE=InnoDB;", referring) + kEnd,
         {"beside whole tied", "beside whole tied"}},
        {"older, of an empty table", "DROP TABLE IF EXISTS `short_index_0001`;\r\n\r\n" + older, {"drop only", "beside whole"}},
    };
    // Where the head breaks off decides the mode. A script that ends before LOCK TABLES gives cut,
    // while a stray statement there gives refused. Once the lock is reached the block is beside,
    // and a missing row count only costs it the word whole. A foreign key ties both blocks, the
    // one referred to as well as the one that refers.
    for (const auto& c : cases) {
        RestorePlan plan = Scan(c.script);
        std::vector<std::string> found;
        for (const PlannedBlock& block : plan.blocks)
            found.push_back(std::string(BlockModeName(block.mode)) + (block.bComplete ? " whole" : "") +
                            (block.bTied ? " tied" : ""));
        EXPECT_EQ(found, c.modes) << c.name;
    }
}

namespace {

// A block of the format with digests, nValue bytes of values in its one
// INSERT line, and its digest line stating the digest of its bytes.
std::string DigestedBlock(const std::string& table, std::size_t nValue)
{
    const std::string name = "`" + table + "`";
    const std::string body = "DROP TABLE IF EXISTS " + name + ";\r\nSET NAMES utf8mb4;\r\nCREATE TABLE " + name +
                             " (`a` text) ENGINE=InnoDB;\r\nSET NAMES binary;\r\nLOCK TABLES " + name +
                             " WRITE;\r\nINSERT INTO " + name + " VALUES ('" + std::string(nValue, 'v') +
                             "');\r\nSELECT COUNT(*) FROM " + name + " HAVING COUNT(*) <> 1;\r\nUNLOCK TABLES;\r\n";
    // The digest covers the block from its DROP line through the line end of UNLOCK TABLES. The
    // digest line and the empty lines after it stay outside, as a line cannot state a digest that
    // includes itself.
    CBlockDigest digest;
    digest.Add(body);
    return body + ScriptLines::Digest(digest.Value()) + "\r\n\r\n";
}

}  // namespace

TEST(RestorePlan, EachBlockDigestIsTakenAsTheScriptIsReadWhereverItsLinesMeetAReadBoundary)
{
    CTempDir dir;
    // The plan reads 1 MiB at a time and keeps only the start of a longer line.
    constexpr long kRead = 1 << 20;
    const std::string head = "DO 'tolmarin script', 3;\r\nSET time_zone = '+00:00';\r\n";
    const std::string first = DigestedBlock("first_index_0001", 100);
    const std::string third = DigestedBlock("third_index_0001", 1);
    // The second block, of a size that puts a read boundary nBack bytes before its end.
    auto second = [&](long nBack) {
        // A block without values measures all the rest. This works only while the digest line has
        // the same length for every digest.
        const long nFixed = static_cast<long>(DigestedBlock("secnd_index_0001", 0).size());
        // head, first and this block come to kRead + nBack bytes. At 46 the boundary is right
        // before the digest line, at 26 twenty bytes into it, and at 5 between its CR and LF, as
        // the last six bytes are three line ends. At -20 the block ends early and the next DROP
        // line is split.
        return DigestedBlock("secnd_index_0001",
                             static_cast<std::size_t>(kRead + nBack - static_cast<long>((head + first).size()) - nFixed));
    };
    // With three reads' worth of values in one INSERT line, at least two reads hold nothing but
    // values and no start of a line.
    const std::string big = DigestedBlock("secnd_index_0001", 3 * kRead);
    // Its digest line and the two empty lines after it.
    constexpr long kDigestLine = 46;
    struct Case
    {
        const char* what;
        std::vector<std::string> blocks;
        std::string bom = "";
        // The bytes cut off the end of the script; the end line is then left out.
        std::size_t nCut = 0;
        // The cut takes the last block's digest line: that block states none.
        bool bLastUnstated = false;
    };
    // A cut of 6 bytes takes just the three line ends and leaves the digest line, which must still
    // be read. A cut of kRead + 100 ends within the values of big, which are three times kRead
    // long.
    const std::vector<Case> cases = {
        {"small blocks", {first, DigestedBlock("secnd_index_0001", 10), third}},
        {"a line longer than the plan keeps", {first, big, third}},
        {"a DROP line across a boundary", {first, second(-20), third}},
        {"a digest line across a boundary", {first, second(kDigestLine - 20), third}},
        {"a digest line's CR and LF either side of a boundary", {first, second(5), third}},
        {"a digest line at a boundary", {first, second(kDigestLine), third}},
        {"a byte-order mark", {first, big}, "\xEF\xBB\xBF"},
        {"the last line without its line end", {first, big}, "", 6},
        {"a cut inside the last block's rows", {first, big}, "", kRead + 100, true},
    };
    for (const Case& c : cases) {
        // The mark is part of the file, and the checks below index script with it included, so the
        // plan's offsets must count its three bytes.
        std::string script = c.bom + head;
        for (const std::string& block : c.blocks)
            script += block;
        if (c.nCut)
            script.resize(script.size() - c.nCut);
        else
            script += "DO 'tolmarin script end', " + std::to_string(c.blocks.size()) + ";\r\n";
        RestorePlan plan = Scan(script);
        ASSERT_EQ(plan.blocks.size(), c.blocks.size()) << c.what;
        const std::size_t nLast = c.blocks.size() - 1;
        // Cuts are made at the end of the script only, so no block but the last can lose its
        // digest line.
        auto unstated = [&](std::size_t i) { return c.bLastUnstated && i == nLast; };
        for (std::size_t i = 0; i < plan.blocks.size(); ++i) {
            EXPECT_EQ(plan.blocks[i].digest, unstated(i) ? EBlockDigest::Unstated : EBlockDigest::Holds)
                << c.what << ", block " << i;
            ExpectSegmentsCover(script, plan.blocks[i], std::string(c.what) + ", block " + std::to_string(i));
        }
        // A byte of one block's values changed fails that block alone.
        for (std::size_t k = 0; k < c.blocks.size(); ++k) {
            std::string damaged = script;
            // The INSERT line has 40 bytes before its values: 12 up to the name, 18 for the quoted
            // name and 10 through the opening quote. The table names must therefore stay sixteen
            // characters long. One byte is overwritten and none added, so offsets from the
            // undamaged plan still hold in the copy.
            damaged[static_cast<std::size_t>(plan.blocks[k].rowCuts.front().nOffset) + 41] = 'w';
            RestorePlan other = Scan(damaged);
            ASSERT_EQ(other.blocks.size(), c.blocks.size()) << c.what;
            for (std::size_t i = 0; i < other.blocks.size(); ++i) {
                // Unstated is asked first: a block without a digest line has nothing to differ
                // from, so it is expected to be Unstated whether damaged or not.
                const EBlockDigest expected = unstated(i) ? EBlockDigest::Unstated
                                              : i == k    ? EBlockDigest::Differs
                                                          : EBlockDigest::Holds;
                EXPECT_EQ(other.blocks[i].digest, expected) << c.what << ", damaged " << k << ", block " << i;
                // Checks both directions: a block whose digest differs must get the mode Damaged,
                // and one that holds or states no digest must not.
                EXPECT_EQ(other.blocks[i].mode == EBlockMode::Damaged, expected == EBlockDigest::Differs)
                    << c.what << ", damaged " << k << ", block " << i;
            }
        }
    }
}
