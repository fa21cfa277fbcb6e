#include "archive/backup.h"
#include "archive/lasterror.h"
#include "tests/support/tempdir.h"
#include "tests/support/testserver.h"

#include <gtest/gtest.h>

namespace {

struct FormatCase
{
    const char* name;
    std::vector<std::string> setup;
    std::string expected;
};

std::string Block(const std::string& table, const std::string& columns, const std::vector<std::string>& inserts)
{
    std::string text = "DROP TABLE IF EXISTS `" + table + "`;\r\nCREATE TABLE `" + table + "` (" + columns +
                       ");\r\nLOCK TABLES `" + table + "` WRITE;\r\n";
    for (const auto& groups : inserts)
        text += "INSERT INTO `" + table + "` VALUES " + groups + ";\r\n";
    return text + "UNLOCK TABLES;\r\n\r\n\r\n";
}

// Rows of one 995-byte text each: 900 of them fill an INSERT line just past
// 900000 bytes.
std::string Groups(int nFirst, int nCount)
{
    std::string groups;
    for (int i = nFirst; i < nFirst + nCount; ++i) {
        if (i > nFirst)
            groups += ",";
        char id[16];
        std::snprintf(id, sizeof id, "%05d", i);
        groups += "('" + std::string(id) + std::string(990, 'x') + "')";
    }
    return groups;
}

std::string FillBig(const std::string& table, int nRows)
{
    return "INSERT INTO " + table +
           " SELECT CONCAT(LPAD(seq, 5, '0'), REPEAT('x', 990)) FROM seq_0_to_" + std::to_string(nRows - 1);
}

std::string Backup(const FormatCase& c, int nCase)
{
    CScratchDatabase db("tar_format_" + std::to_string(nCase));
    for (const auto& sql : c.setup)
        Exec(db.Admin(), sql);
    CTempDir dir;
    EXPECT_TRUE(BackupArchiveIndex(db.Name(), "morkhal_recs.sqb")) << TakeLastError();
    return ReadFileBytes("morkhal_recs.sqb");
}

}  // namespace

TEST(BackupFormat, WritesTheScriptByteForByte)
{
    const std::vector<FormatCase> cases = {
        {"no archive-index tables: empty script", {"CREATE TABLE other (a INT)", "INSERT INTO other VALUES (1)"}, ""},
        {"name rule: 16 bytes with case-sensitive index_ anywhere; empty tables give one DROP line",
         {"CREATE TABLE index_0123456789 (a INT)", "CREATE TABLE cam_index_123456 (a INT)",
          "CREATE TABLE index_012345678 (a INT)", "CREATE TABLE index_01234567890 (a INT)",
          "CREATE TABLE INDEX_9876543210 (a INT)", "CREATE TABLE abcdefghijklmnop (a INT)"},
         "DROP TABLE IF EXISTS `cam_index_123456`;\r\nDROP TABLE IF EXISTS `index_0123456789`;\r\n"},
        {"NULL, number and text values",
         {"CREATE TABLE index_rows000001 (a VARCHAR(10), b INT, c VARCHAR(10))",
          "INSERT INTO index_rows000001 VALUES (NULL, 5, 'abc')"},
         Block("index_rows000001", "`a` varchar(10) COLLATE latin1_swedish_ci DEFAULT NULL, `b` int(11) DEFAULT NULL, `c` varchar(10) COLLATE latin1_swedish_ci DEFAULT NULL",
               {"(NULL, 5, 'abc')"})},
        {"quotes doubled, backslashes unchanged",
         {"CREATE TABLE index_quote00001 (v VARCHAR(20) NOT NULL)",
          R"(INSERT INTO index_quote00001 VALUES ('O''Neil'), ('c:\\data\\a1'), ('end\\'), ('it''s a longer one'''))"},
         Block("index_quote00001", "`v` varchar(20) COLLATE latin1_swedish_ci NOT NULL",
               {R"(('O''Neil'),('c:\data\a1'),('end\'),('it''s a longer one'''))"})},
        {"backticks in names doubled",
         {"CREATE TABLE `index_tick``12345` (`we``ird` INT)", "INSERT INTO `index_tick``12345` VALUES (1)"},
         "DROP TABLE IF EXISTS `index_tick``12345`;\r\nCREATE TABLE `index_tick``12345` (`we``ird` int(11) "
         "DEFAULT NULL);\r\nLOCK TABLES `index_tick``12345` WRITE;\r\nINSERT INTO `index_tick``12345` VALUES "
         "(1);\r\nUNLOCK TABLES;\r\n\r\n\r\n"},
        {"two tables in server order, empty and full forms",
         {"CREATE TABLE index_bbbbbbbbbb (a INT)", "CREATE TABLE index_aaaaaaaaaa (a INT)",
          "CREATE TABLE index_cccccccccc (a INT)", "INSERT INTO index_aaaaaaaaaa VALUES (1)",
          "INSERT INTO index_cccccccccc VALUES (2), (3)"},
         Block("index_aaaaaaaaaa", "`a` int(11) DEFAULT NULL", {"(1)"}) +
             "DROP TABLE IF EXISTS `index_bbbbbbbbbb`;\r\n" +
             Block("index_cccccccccc", "`a` int(11) DEFAULT NULL", {"(2),(3)"})},
        {"default rules; string columns name their collation",
         {"CREATE TABLE index_defaults01 (id INT NOT NULL PRIMARY KEY AUTO_INCREMENT, n INT DEFAULT 0, nn INT NOT NULL, "
          "ts TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP, "
          "dt DATETIME(3) DEFAULT CURRENT_TIMESTAMP(3), b BIT(3) DEFAULT b'101', s VARCHAR(10) DEFAULT 'it''s', "
          "tx TEXT DEFAULT 'q', nl VARCHAR(5) NULL DEFAULT NULL, d DECIMAL(5,2) NOT NULL DEFAULT 1.5)",
          "INSERT INTO index_defaults01 (id, nn, ts, dt) VALUES (1, 7, '2020-01-02 03:04:05', '2020-01-02 03:04:05.678')"},
         Block("index_defaults01",
               "`id` int(11) NOT NULL, `n` int(11) DEFAULT '0', `nn` int(11) NOT NULL, "
               "`ts` timestamp NOT NULL DEFAULT current_timestamp(), `dt` datetime(3) DEFAULT current_timestamp(3), "
               "`b` bit(3) DEFAULT b'101', `s` varchar(10) COLLATE latin1_swedish_ci DEFAULT 'it''s', `tx` text COLLATE latin1_swedish_ci DEFAULT 'q', "
               "`nl` varchar(5) COLLATE latin1_swedish_ci DEFAULT NULL, `d` decimal(5,2) NOT NULL DEFAULT '1.50'",
               {"(1, 0, 7, '2020-01-02 03:04:05', '2020-01-02 03:04:05.678', 0x05, 'it''s', 'q', NULL, 1.50)"})},
        {"values a quoted line cannot carry, and raw binary types, as hex literals",
         {"CREATE TABLE index_hexvalue01 (v VARBINARY(12), b BIT(8))",
          "INSERT INTO index_hexvalue01 VALUES (0x610062, b'10100101'), ('a\\rb', b'0'), ('a\\nb', NULL), "
          "(0x1A, b'1'), ('', b'11'), ('0123456789\\n', NULL), ('01234567\\0', NULL)"},
         Block("index_hexvalue01", "`v` varbinary(12) DEFAULT NULL, `b` bit(8) DEFAULT NULL",
               {"(0x610062, 0xA5),(0x610D62, 0x00),(0x610A62, NULL),(0x1A, 0x01),('', 0x03),"
                "(0x303132333435363738390A, NULL),(0x303132333435363700, NULL)"})},
        {"last row group just past 900000 bytes: no empty INSERT line",
         {"CREATE TABLE index_big0000001 (v VARCHAR(1000))", FillBig("index_big0000001", 900)},
         Block("index_big0000001", "`v` varchar(1000) COLLATE latin1_swedish_ci DEFAULT NULL", {Groups(0, 900)})},
        {"about 2.5 MB of row groups: three INSERT lines",
         {"CREATE TABLE index_big0000002 (v VARCHAR(1000))", FillBig("index_big0000002", 2500)},
         Block("index_big0000002", "`v` varchar(1000) COLLATE latin1_swedish_ci DEFAULT NULL",
               {Groups(0, 900), Groups(900, 900), Groups(1800, 700)})},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::string actual = Backup(cases[i], static_cast<int>(i));
        EXPECT_EQ(actual.size(), cases[i].expected.size()) << cases[i].name;
        EXPECT_TRUE(actual == cases[i].expected)
            << cases[i].name << "\n--- actual (first 2000 bytes):\n"
            << actual.substr(0, 2000) << "\n--- expected:\n"
            << cases[i].expected.substr(0, 2000);
    }
}
