/*
 * Holds the script writer and the script reader to each other: lines built by ScriptLines go into
 * CheckScriptStatement and must come back with the same kind, table and count. The first two tests
 * take one line at a time and cut its ending off with WithoutLineEnd, as the checker is given bare
 * lines. The last test joins the pieces into a whole script, writes it to a file and has
 * PlanRestore read it, so there the order of the pieces matters as well as their text.
 */
#include "archive/restore/restoreplan.h"
#include "archive/script/scriptlines.h"
#include "archive/script/scriptstatement.h"
#include "platform/textinputfile.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The expectation records a failure and goes on, so the cut is made in any case; the line must be
// at least as long as the ending.
std::string WithoutLineEnd(std::string line)
{
    EXPECT_TRUE(line.ends_with(ScriptLines::kLineEnd)) << line;
    line.resize(line.size() - ScriptLines::kLineEnd.size());
    return line;
}

}  // namespace

// Every line the save writes is read back as the statement it was written
// as, on the table it was written for, with its count.
TEST(ScriptLines, EveryWrittenLineIsReadAsWritten)
{
    using E = EScriptStatement;
    // Each name is 16 bytes long. The second needs its backtick and backslash to survive quoting;
    // the third has 14 characters but 16 bytes. Its digits are spelled \x30 because a hex escape
    // takes in every hex digit after it, so "\xA90" would be one escape that is out of range.
    for (const std::string table : {"index_plain00001", "index_a`b\\cdefgh", "index_\xC3\xA9t\xC3\xA9\x30\x30\x30\x30\x31"}) {
        const struct
        {
            std::string line;
            EScriptStatement kind;
            bool bTable;
            // 1234567890123 does not fit in 32 bits, so the RowCount case fails if the count is
            // narrowed anywhere on the way.
            std::int64_t nCount;
        } cases[] = {
            {ScriptLines::Marker(), E::Marker, false, ScriptLines::kFormat},
            {ScriptLines::Head().substr(ScriptLines::Marker().size()), E::SetTimeZone, false, 0},
            {ScriptLines::Drop(table), E::DropTable, true, 0},
            {ScriptLines::TextNames(), E::TextNames, false, 0},
            {ScriptLines::CreateStart(table) + "`a` int(11)) ENGINE=InnoDB;\r\n", E::CreateTable, true, 0},
            {ScriptLines::BinaryNames(), E::BinaryNames, false, 0},
            {ScriptLines::Lock(table), E::LockTable, true, 0},
            {ScriptLines::InsertHead(table) + std::string(ScriptLines::kValues) + "(1),(2);\r\n", E::Insert, true, 0},
            {ScriptLines::RowCount(table, 1234567890123), E::RowCount, true, 1234567890123},
            {ScriptLines::Unlock(), E::Unlock, false, 0},
            {ScriptLines::End(17), E::End, false, 17},
        };
        for (const auto& c : cases) {
            const std::string line = WithoutLineEnd(c.line);
            for (EScriptCheck check : {EScriptCheck::Whole, EScriptCheck::Head}) {
                ScriptStatement statement;
                std::string sent;
                CheckScriptStatement(line, 1, statement, sent, check);
                EXPECT_EQ(statement.kind, c.kind) << line << ": " << statement.reason;
                EXPECT_EQ(statement.table, c.bTable ? table : std::string()) << line;
                EXPECT_EQ(statement.nCount, c.nCount) << line;
            }
        }
    }
}

TEST(ScriptLines, TheDigestLineIsReadAsWritten)
{
    // The value's top digit is 0, so the text expected below also fixes the padding to 16 digits.
    const std::string line = WithoutLineEnd(ScriptLines::Digest(0x0123456789abcdefULL));
    EXPECT_EQ(line, "DO 'tolmarin block', '0123456789abcdef';");
    ScriptStatement statement;
    std::string sent;
    CheckScriptStatement(line, 40, statement, sent);
    EXPECT_EQ(statement.kind, EScriptStatement::Digest);
    EXPECT_EQ(statement.nDigest, 0x0123456789abcdefULL);
    // The same value in upper case is refused: only the spelling the writer produces is taken.
    CheckScriptStatement("DO 'tolmarin block', '0123456789ABCDEF';", 40, statement, sent);
    EXPECT_EQ(statement.kind, EScriptStatement::Refused);
}

// A script written with the format's lines is one that runs block beside
// block, each block's rows in pieces where the table allows.
TEST(ScriptLines, AScriptOfTheWrittenLinesIsPlannedToRunSideBySide)
{
    CTempDir dir;
    std::string script = ScriptLines::Head();
    const std::vector<std::string> tables = {"index_plain00001", "index_a`b\\cdefgh"};
    for (const std::string& table : tables) {
        script += ScriptLines::Drop(table) + ScriptLines::TextNames() + ScriptLines::CreateStart(table) +
                  "`id` int(11) NOT NULL, PRIMARY KEY (`id`)) ENGINE=InnoDB" +
                  std::string(ScriptLines::kStatementLineEnd) + ScriptLines::BinaryNames() + ScriptLines::Lock(table);
        for (int i = 0; i < 3; ++i)
            script += ScriptLines::InsertHead(table) + std::string(ScriptLines::kValues) + "(" + std::to_string(i) +
                      ")" + std::string(ScriptLines::kStatementLineEnd);
        // The 3 must match the rows the loop above wrote, (0), (1) and (2).
        script += ScriptLines::RowCount(table, 3) + ScriptLines::Unlock() + std::string(ScriptLines::BlockGap());
    }
    script += ScriptLines::End(tables.size());
    WriteFileBytes("script.sqb", script);
    CTextInputFile file;
    ASSERT_TRUE(file.Open("script.sqb"));
    const RestorePlan plan = PlanRestore(file);
    EXPECT_EQ(plan.oneConnection, EOneConnection::None) << "line " << plan.nOutOfShapeLine;
    EXPECT_EQ(plan.nVersion, ScriptLines::kFormat);
    // This stops the test on a mismatch, because the loop below indexes the blocks by table.
    ASSERT_EQ(plan.blocks.size(), tables.size());
    for (std::size_t i = 0; i < tables.size(); ++i) {
        EXPECT_EQ(plan.blocks[i].strTable, tables[i]);
        EXPECT_TRUE(plan.blocks[i].bSplittable);
    }
    EXPECT_EQ(plan.nEndCount, 2);
}
