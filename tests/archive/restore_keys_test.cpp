#include "archive/common/lasterror.h"
#include "archive/common/progress.h"
#include "archive/save/backup.h"
#include "tests/archive/onconnections.h"
#include "tests/support/tempdir.h"
#include "tests/support/testserver.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Rows = std::vector<std::vector<std::string>>;

// What the restored table must be: its definition and its rows.
Rows Definition(CMySQLConnection& connection, const std::string& strTable)
{
    return QueryRows(connection, "SHOW CREATE TABLE " + strTable);
}

Rows Content(CMySQLConnection& connection, const std::string& strTable)
{
    return QueryRows(connection, "SELECT * FROM " + strTable + " ORDER BY 1");
}

Rows LeftBehind(CMySQLConnection& connection)
{
    return QueryRows(connection, "SHOW TABLES LIKE 'tolmarin\\_%'");
}

}  // namespace

// Tables built beside load without their plain keys, which are added after
// the rows; the table in place is the one saved, over a live table and where
// there was none, on one connection and on several.
TEST(RestoreKeys, TableBuiltWithItsKeysAfterComesBackAsSaved)
{
    CScratchDatabase db("tar_rkeys");
    const struct
    {
        const char* what;
        std::string table;
        std::string definition;
        std::string rows;  // what fills it, after INSERT INTO the table
    } cases[] = {
        {"several keys, a prefix key, AUTO_INCREMENT past the last id; rows of several INSERT lines", "index_keys_rec01",
         "(id BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY, cam INT NOT NULL, t DATETIME NOT NULL, "
         "path VARCHAR(200) NOT NULL, KEY ct (cam, t), KEY p (path(20)), KEY t (t) COMMENT 'по времени') "
         "ENGINE=InnoDB AUTO_INCREMENT=500000",
         "SELECT seq, seq % 16, '2026-01-01' + INTERVAL seq SECOND, CONCAT('D:\\\\Archive\\\\cam', seq % 16, "
         "'\\\\', LPAD(seq, 8, '0'), '.rec', REPEAT('x', 40)) FROM seq_1_to_60000"},
        {"several keys, no AUTO_INCREMENT: rows in pieces on several connections", "index_keys_rec02",
         "(id BIGINT NOT NULL PRIMARY KEY, cam INT NOT NULL, t DATETIME NOT NULL, path VARCHAR(200) NOT NULL, "
         "KEY ct (cam, t), KEY p (path(20))) ENGINE=InnoDB",
         "SELECT seq, seq % 16, '2026-01-01' + INTERVAL seq SECOND, CONCAT('D:\\\\Archive\\\\cam', seq % 16, "
         "'\\\\', LPAD(seq, 8, '0'), '.rec', REPEAT('x', 40)) FROM seq_1_to_60000"},
        {"a UNIQUE key between plain ones", "index_keys_uniq1",
         "(id INT NOT NULL PRIMARY KEY, a INT, u INT, b VARCHAR(10), KEY a (a), UNIQUE KEY u (u), KEY b (b, a)) "
         "ENGINE=InnoDB",
         "SELECT seq, seq % 7, seq, seq % 3 FROM seq_1_to_500"},
        {"a FULLTEXT key", "index_keys_text1",
         "(id INT NOT NULL PRIMARY KEY, note TEXT, KEY n (note(8)), FULLTEXT KEY f (note)) ENGINE=InnoDB "
         "DEFAULT CHARSET=utf8mb4",
         "SELECT seq, CONCAT('запись камеры ', seq) FROM seq_1_to_300"},
        {"keys on a STORED column and, created whole, a VIRTUAL one", "index_keys_gen01",
         "(a INT NOT NULL PRIMARY KEY, s INT AS (a * 2) STORED, v INT AS (a + 1) VIRTUAL, KEY s (s), KEY v (v)) "
         "ENGINE=InnoDB",
         "(a) SELECT seq FROM seq_1_to_300"},
        {"partitions", "index_keys_part1",
         "(a INT NOT NULL, b INT, PRIMARY KEY (a), KEY b (b)) ENGINE=InnoDB "
         "PARTITION BY RANGE (a) (PARTITION p0 VALUES LESS THAN (100), PARTITION p1 VALUES LESS THAN MAXVALUE)",
         "SELECT seq, seq % 10 FROM seq_1_to_300"},
        {"MyISAM with AUTO_INCREMENT", "index_keys_myis1",
         "(id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, a INT, t VARCHAR(30), KEY a (a), FULLTEXT KEY t (t)) "
         "ENGINE=MyISAM AUTO_INCREMENT=7000 DEFAULT CHARSET=utf8mb4",
         "SELECT seq, seq % 5, CONCAT('путь ', seq) FROM seq_1_to_300"},
        {"Aria", "index_keys_aria1", "(id INT NOT NULL PRIMARY KEY, a INT, KEY a (a)) ENGINE=Aria TRANSACTIONAL=1",
         "SELECT seq, seq % 5 FROM seq_1_to_300"},
    };
    for (const auto& c : cases) {
        Exec(db.Admin(), "SET NAMES utf8mb4");
        Exec(db.Admin(), "CREATE TABLE " + c.table + " " + c.definition);
        Exec(db.Admin(), "INSERT INTO " + c.table + " " + c.rows);
    }
    std::vector<Rows> definitions;
    std::vector<Rows> contents;
    for (const auto& c : cases) {
        definitions.push_back(Definition(db.Admin(), c.table));
        contents.push_back(Content(db.Admin(), c.table));
    }
    CTempDir dir;
    ASSERT_TRUE(BackupArchiveIndex(db.Name(), "morkhal_recs.sqb")) << TakeLastError();
    for (unsigned nConnections : {1u, 4u}) {
        for (bool bLive : {true, false}) {
            for (const auto& c : cases)
                Exec(db.Admin(), bLive ? "DELETE FROM " + c.table : "DROP TABLE " + c.table);
            ASSERT_TRUE(RestoreOn(nConnections, db.Name())) << TakeLastError();
            for (std::size_t i = 0; i < std::size(cases); ++i) {
                EXPECT_EQ(Definition(db.Admin(), cases[i].table), definitions[i])
                    << cases[i].what << " on " << nConnections << (bLive ? ", live" : "");
                EXPECT_EQ(Content(db.Admin(), cases[i].table), contents[i]) << cases[i].what;
            }
            EXPECT_TRUE(LeftBehind(db.Admin()).empty());
        }
    }
}

namespace {

// Takes the directory the server sorts a key's entries in away from under
// it once the restore runs, so that no key the sort overflows can be built.
class CSortRoomTaken : public CProgressSink
{
public:
    explicit CSortRoomTaken(std::string strDir) : m_strDir(std::move(strDir)) {}
    void OnRestoreProgress(std::int64_t, std::int64_t, long, long) override
    {
        if (!std::filesystem::is_directory(m_strDir))
            return;
        std::filesystem::remove_all(m_strDir);
        WriteFileBytes(m_strDir, "");
    }

private:
    std::string m_strDir;
};

}  // namespace

// A key built after the rows that the server cannot build (here: no room to
// sort its entries) fails the block before its swap: the live table stays as
// it was, and where there was none, no table without its keys is put there.
TEST(RestoreKeys, KeyThatCannotBeBuiltLeavesTheLiveTable)
{
    CScratchDatabase db("tar_rkeys_fail");
    Exec(db.Admin(), "CREATE TABLE index_keys_fail1 (id INT NOT NULL PRIMARY KEY, c CHAR(32) NOT NULL, KEY c (c)) "
                     "ENGINE=InnoDB");
    // Far more entries than one sort buffer holds.
    Exec(db.Admin(), "INSERT INTO index_keys_fail1 SELECT seq, MD5(seq) FROM seq_1_to_300000");
    CTempDir dir;
    ASSERT_TRUE(BackupArchiveIndex(db.Name(), "morkhal_recs.sqb")) << TakeLastError();
    Exec(db.Admin(), "DELETE FROM index_keys_fail1 WHERE id > 10");
    const Rows definition = Definition(db.Admin(), "index_keys_fail1");
    const Rows content = Content(db.Admin(), "index_keys_fail1");
    const std::string sortDir = dir.File("sort");
    CSessionInitCommand room("SET SESSION innodb_tmpdir = '" + sortDir + "'");
    const struct
    {
        bool bLive;
        std::string end;
    } cases[] = {
        {true, "прежними оставлены таблицы: `index_keys_fail1`"},
        {false, "таблицы, которых не было, не восстановлены: `index_keys_fail1`"},
    };
    for (const auto& c : cases) {
        if (!c.bLive)
            Exec(db.Admin(), "DROP TABLE index_keys_fail1");
        std::filesystem::remove_all(sortDir);
        std::filesystem::create_directory(sortDir);
        CSortRoomTaken taken(sortDir);
        EXPECT_FALSE(RestoreOn(1, db.Name(), &taken));
        const std::string reason = TakeLastError();
        EXPECT_NE(reason.find("ключи таблицы `index_keys_fail1` не построены: "), std::string::npos) << reason;
        EXPECT_TRUE(reason.ends_with(c.end)) << reason;
        if (c.bLive) {
            EXPECT_EQ(Definition(db.Admin(), "index_keys_fail1"), definition);
            EXPECT_EQ(Content(db.Admin(), "index_keys_fail1"), content);
        } else {
            EXPECT_TRUE(QueryRows(db.Admin(), "SHOW TABLES LIKE 'index_keys_fail1'").empty());
        }
        EXPECT_TRUE(LeftBehind(db.Admin()).empty());
    }
}

// A block without its last line, whose rows several connections write in
// pieces, puts in place where there was no table the rows that loaded, with
// the keys built once after all its pieces: the definition is the saved one.
TEST(RestoreKeys, RowsWrittenInPiecesGetTheirKeysOnceAfterAll)
{
    CScratchDatabase db("tar_rkeys_cut");
    Exec(db.Admin(), "CREATE TABLE index_keys_cut01 (id BIGINT NOT NULL PRIMARY KEY, cam INT NOT NULL, "
                     "path VARCHAR(200) NOT NULL, KEY cam (cam), KEY p (path(20), cam)) ENGINE=InnoDB");
    // Rows of several MB, which a restore on several connections cuts in pieces.
    Exec(db.Admin(), "INSERT INTO index_keys_cut01 SELECT seq, seq % 16, CONCAT(REPEAT('D:\\\\Archive\\\\', 8), seq) "
                     "FROM seq_1_to_60000");
    const Rows definition = Definition(db.Admin(), "index_keys_cut01");
    const Rows content = Content(db.Admin(), "index_keys_cut01");
    CTempDir dir;
    ASSERT_TRUE(BackupArchiveIndex(db.Name(), "morkhal_recs.sqb")) << TakeLastError();
    std::string script = ReadFileBytes("morkhal_recs.sqb");
    const std::size_t digest = script.find("DO 'tolmarin block', '");
    ASSERT_NE(digest, std::string::npos);
    script.erase(digest, script.find('\n', digest) + 1 - digest);
    WriteFileBytes("morkhal_recs.sqb", script);
    for (unsigned nConnections : {1u, 4u}) {
        Exec(db.Admin(), "DROP TABLE index_keys_cut01");
        EXPECT_FALSE(RestoreOn(nConnections, db.Name()));
        const std::string reason = TakeLastError();
        EXPECT_TRUE(reason.ends_with("таблицы, которых не было, восстановлены не полностью: `index_keys_cut01`"))
            << reason;
        EXPECT_EQ(Definition(db.Admin(), "index_keys_cut01"), definition) << nConnections;
        EXPECT_EQ(Content(db.Admin(), "index_keys_cut01"), content) << nConnections;
        EXPECT_TRUE(LeftBehind(db.Admin()).empty());
    }
}
