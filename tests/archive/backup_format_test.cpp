/*
 * Checks the backup script against expected text, byte for byte. Each case creates its tables in a
 * scratch database of its own, saves them through BackupArchiveIndex and reads the file back. The
 * expected side is assembled separately: Block renders one table and seals it with a digest, and
 * Script puts the head before the blocks and the end line with the table count after them. For the
 * large tables, FillBig has the server generate the rows and Groups spells the same rows out
 * locally, so the two must stay in step.
 */
#include "archive/save/backup.h"
#include "archive/common/lasterror.h"
#include "tests/archive/scripttext.h"
#include "tests/support/tempdir.h"
#include "tests/support/testserver.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <xxhash.h>

namespace {

// One scenario. The aggregate initialisers in the test rely on this field order.
struct FormatCase
{
    // Printed when the case fails, so it states the rule being checked.
    const char* name;
    // SQL run in order before the save; later statements may depend on session state set by
    // earlier ones.
    std::vector<std::string> setup;
    std::string expected;
};

// One table's block: columns is the server's definition between the
// parentheses, head what precedes the row groups of each INSERT line.
std::string Block(const std::string& table, const std::string& columns, const std::vector<std::string>& inserts,
                  long nRows = -1, const std::string& head = "",
                  const std::string& options = " ENGINE=InnoDB DEFAULT CHARSET=latin1 COLLATE=latin1_swedish_ci")
{
    // A negative count means "not given": no INSERT lines gives 0 rows, otherwise 1. A block with
    // more rows must pass its count, since one INSERT line can hold many: "(2),(3)" needs 2.
    if (nRows < 0)
        nRows = inserts.empty() ? 0 : 1;
    // ScriptText has to run before hashing, because the digest covers the bytes as they stand in
    // the file.
    const std::string text = ScriptText(BlockBody(table, "( " + columns + " )" + options, inserts, nRows, head));
    // XXH3-64 of the block's bytes before its digest line.
    char digest[17];
    // Sixteen hex digits, padded with zeros, and the terminator fill the 17 bytes exactly. The
    // cast makes the argument match %llx whatever 64-bit type the hash has.
    std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(XXH3_64bits(text.data(), text.size())));
    return text + "DO 'tolmarin block', '" + digest + "';\r\n\r\n\r\n";
}

// The blocks must come in the order the save writes them, sorted by table name in these cases, and
// nTables must equal their number, tables without rows included.
std::string Script(const std::string& blocks, int nTables)
{
    // The blocks have already been through ScriptText and carry their digests, so they are joined
    // unchanged.
    return ScriptText(ScriptHead(3)) + blocks + ScriptText({ScriptEnd(nTables)});
}

// Rows of one 995-byte text each: 900 of them fill an INSERT line just past
// 900000 bytes.
std::string Groups(int nFirst, int nCount)
{
    std::string groups;
    for (int i = nFirst; i < nFirst + nCount; ++i) {
        // No comma before the first group, even when nFirst is not 0: Groups(900, 900) begins a
        // new INSERT line.
        if (i > nFirst)
            groups += ",";
        char id[16];
        std::snprintf(id, sizeof id, "%05d", i);
        // 5 digits and 990 letters between (' and ') make 999 bytes. With 899 commas, 900 groups
        // come to 899999 bytes, and the statement's head takes the line over 900000.
        groups += "('" + std::string(id) + std::string(990, 'x') + "')";
    }
    return groups;
}

// Generates the rows of Groups(0, nRows) on the server. LPAD and %05d agree only for ids of up to
// five digits, because LPAD cuts longer ones.
std::string FillBig(const std::string& table, int nRows)
{
    // The sequence includes both ends, hence nRows - 1: 900 rows are seq_0_to_899.
    return "INSERT INTO " + table +
           " SELECT CONCAT(LPAD(seq, 5, '0'), REPEAT('x', 990)) FROM seq_0_to_" + std::to_string(nRows - 1);
}

std::string Backup(const FormatCase& c, int nCase)
{
    CScratchDatabase db("tar_format_" + std::to_string(nCase));
    // The statements share the admin connection, so a SET time_zone applies to the INSERT after
    // it: 03:04:05 given at +03:00 is expected as 00:04:05.
    for (const auto& sql : c.setup)
        Exec(db.Admin(), sql);
    // Must outlive the save and the read, which both use a relative file name that lands in this
    // directory.
    CTempDir dir;
    // EXPECT rather than ASSERT, as ASSERT can't be used in a function that returns a value.
    EXPECT_TRUE(BackupArchiveIndex(db.Name(), "morkhal_recs.sqb")) << TakeLastError();
    return ReadFileBytes("morkhal_recs.sqb");
}

}  // namespace

TEST(BackupFormat, WritesTheScriptByteForByte)
{
    // Setup SQL is mostly in raw strings so that its escapes reach the server, while the expected
    // text holds the resulting bytes. Tabs and 0xFF stand in ordinary literals between raw ones
    // for that reason. In the name case, the views and the sequence also have 16-byte names with
    // index_, so only their kind keeps them out. In the defaults case the ENUM value is saved as
    // its position, 2 for the second member.
    const std::vector<FormatCase> cases = {
        {"name rule: 16 bytes with case-sensitive index_ anywhere, base tables only (views and sequences are "
         "left out); empty tables keep their definition",
         {"CREATE TABLE index_0123456789 (a INT)", "CREATE TABLE cam_index_123456 (a INT)",
          "CREATE TABLE index_012345678 (a INT)", "CREATE TABLE index_01234567890 (a INT)",
          "CREATE TABLE INDEX_9876543210 (a INT)", "CREATE TABLE abcdefghijklmnop (a INT)",
          "CREATE TABLE other (a INT)", "INSERT INTO other VALUES (1)",
          "CREATE VIEW index_aview000001 AS SELECT a FROM other", "CREATE SEQUENCE index_seq0000001",
          "CREATE TABLE base (a INT)", "CREATE VIEW index_brokenview AS SELECT a FROM base", "DROP TABLE base"},
         Script(Block("cam_index_123456", "`a` int(11) DEFAULT NULL", {}) +
                    Block("index_0123456789", "`a` int(11) DEFAULT NULL", {}),
                2)},
        {"NULL, number and text values",
         {"CREATE TABLE index_rows000001 (a VARCHAR(10), b INT, c VARCHAR(10))",
          "INSERT INTO index_rows000001 VALUES (NULL, 5, 'abc')"},
         Script(Block("index_rows000001",
                      "`a` varchar(10) DEFAULT NULL, `b` int(11) DEFAULT NULL, `c` varchar(10) DEFAULT NULL",
                      {"(NULL, 5, 'abc')"}),
                1)},
        {"quotes doubled, backslashes unchanged",
         {"CREATE TABLE index_quote00001 (v VARCHAR(20) NOT NULL)",
          R"(INSERT INTO index_quote00001 VALUES ('O''Neil'), ('c:\\data\\a1'), ('end\\'), ('it''s a longer one'''))"},
         Script(Block("index_quote00001", "`v` varchar(20) NOT NULL",
                      {R"(('O''Neil'),('c:\data\a1'),('end\'),('it''s a longer one'''))"}, 4),
                1)},
        {"backticks in names doubled, backslashes in names as they are",
         {"CREATE TABLE `index_tick``12345` (`we``ird` INT)", "INSERT INTO `index_tick``12345` VALUES (1)",
          R"(CREATE TABLE `index_bk\slash01` (`a\b` INT, `c\` INT))", R"(INSERT INTO `index_bk\slash01` VALUES (1, 2))"},
         Script(Block(R"(index_bk\slash01)", R"(`a\b` int(11) DEFAULT NULL, `c\` int(11) DEFAULT NULL)", {"(1, 2)"}) +
                    Block("index_tick``12345", "`we``ird` int(11) DEFAULT NULL", {"(1)"}),
                2)},
        {"two tables in server order",
         {"CREATE TABLE index_bbbbbbbbbb (a INT)", "CREATE TABLE index_aaaaaaaaaa (a INT)",
          "CREATE TABLE index_cccccccccc (a INT)", "INSERT INTO index_aaaaaaaaaa VALUES (1)",
          "INSERT INTO index_cccccccccc VALUES (2), (3)"},
         Script(Block("index_aaaaaaaaaa", "`a` int(11) DEFAULT NULL", {"(1)"}) +
                    Block("index_bbbbbbbbbb", "`a` int(11) DEFAULT NULL", {}) +
                    Block("index_cccccccccc", "`a` int(11) DEFAULT NULL", {"(2),(3)"}, 2),
                3)},
        {"the server's definition on one line; its escapes in literals made raw",
         {"CREATE TABLE index_defaults01 (id INT NOT NULL PRIMARY KEY AUTO_INCREMENT, "
          "ts TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP, "
          R"(t TEXT DEFAULT 'q''x\\', v VARCHAR(10) DEFAULT 'a\tb' COMMENT 'c\\d', )"
          R"(lf VARCHAR(10) DEFAULT 'a\nb', bin VARBINARY(4) DEFAULT 0xFF, e ENUM('x''y','z\\') DEFAULT 'z\\', )"
          "KEY ts (ts)) COMMENT='a''b'",
          // Whatever the zone a value was given in, the script holds it in UTC.
          "SET time_zone = '+03:00'", "INSERT INTO index_defaults01 (id, ts) VALUES (5, '2020-01-02 03:04:05')"},
         Script(Block("index_defaults01",
                      "`id` int(11) NOT NULL AUTO_INCREMENT, "
                      "`ts` timestamp NOT NULL DEFAULT current_timestamp() ON UPDATE current_timestamp(), "
                      R"(`t` text DEFAULT 'q''x\', `v` varchar(10) DEFAULT 'a)" "\t" R"(b' COMMENT 'c\d', )"
                      "`lf` varchar(10) DEFAULT _utf8mb4 0x610A62, `bin` varbinary(4) DEFAULT 0xFF, "
                      R"(`e` enum('x''y','z\') DEFAULT 'z\', PRIMARY KEY (`id`), KEY `ts` (`ts`))",
                      {R"((5, '2020-01-02 00:04:05', 'q''x\', 'a)" "\t" R"(b', 0x610A62, ')" "\xFF" R"(', 2))"}, 1, "",
                      " ENGINE=InnoDB AUTO_INCREMENT=6 DEFAULT CHARSET=latin1 COLLATE=latin1_swedish_ci COMMENT='a''b'"),
                1)},
        {"generated columns left out and INVISIBLE ones named; FLOAT read in full",
         {"CREATE TABLE index_columns001 (a INT, g INT AS (a + 1) VIRTUAL, f FLOAT, inv INT INVISIBLE)",
          "INSERT INTO index_columns001 (a, f, inv) VALUES (1, 0.1, 2)"},
         Script(Block("index_columns001",
                      "`a` int(11) DEFAULT NULL, `g` int(11) GENERATED ALWAYS AS (`a` + 1) VIRTUAL, "
                      "`f` float DEFAULT NULL, `inv` int(11) INVISIBLE DEFAULT NULL",
                      {"(1, 0.10000000149011612, 2)"}, 1, "INSERT INTO `index_columns001` (`a`, `f`, `inv`) VALUES "),
                1)},
        {"values a quoted line cannot carry, and raw binary types, as hex literals",
         {"CREATE TABLE index_hexvalue01 (v VARBINARY(12), b BIT(8))",
          "INSERT INTO index_hexvalue01 VALUES (0x610062, b'10100101'), ('a\\rb', b'0'), ('a\\nb', NULL), "
          "(0x1A, b'1'), ('', b'11'), ('0123456789\\n', NULL), ('01234567\\0', NULL)"},
         Script(Block("index_hexvalue01", "`v` varbinary(12) DEFAULT NULL, `b` bit(8) DEFAULT NULL",
                      {"(0x610062, 0xA5),(0x610D62, 0x00),(0x610A62, NULL),(0x1A, 0x01),('', 0x03),"
                       "(0x303132333435363738390A, NULL),(0x303132333435363700, NULL)"},
                      7),
                1)},
        {"last row group just past 900000 bytes: no empty INSERT line",
         {"CREATE TABLE index_big0000001 (v VARCHAR(1000))", FillBig("index_big0000001", 900)},
         Script(Block("index_big0000001", "`v` varchar(1000) DEFAULT NULL", {Groups(0, 900)}, 900), 1)},
        {"about 2.5 MB of row groups: three INSERT lines",
         {"CREATE TABLE index_big0000002 (v VARCHAR(1000))", FillBig("index_big0000002", 2500)},
         Script(Block("index_big0000002", "`v` varchar(1000) DEFAULT NULL",
                      {Groups(0, 900), Groups(900, 900), Groups(1800, 700)}, 2500),
                1)},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::string actual = Backup(cases[i], static_cast<int>(i));
        // Compared separately because a size difference may lie beyond the excerpt printed below.
        EXPECT_EQ(actual.size(), cases[i].expected.size()) << cases[i].name;
        // EXPECT_TRUE on == keeps a mismatch from printing scripts of up to about 2.5 MB; substr
        // shortens itself for smaller ones.
        EXPECT_TRUE(actual == cases[i].expected)
            << cases[i].name << "\n--- actual (first 2000 bytes):\n"
            << actual.substr(0, 2000) << "\n--- expected:\n"
            << cases[i].expected.substr(0, 2000);
    }
}
