#include "archive/script/scriptstatement.h"

#include <gtest/gtest.h>

namespace {

// The whole reason for a refusal that gives no closer cause. The longer reasons further down begin
// with these same words and add a colon and the cause, and as reasons are compared whole, neither
// form passes for the other.
constexpr const char* kNotAllowed = "команда не допускается в скрипте";

// Returns the statement by value, so a test can read the kind, the reason and the flags together.
// The default of 2 stands for a line after the first; the opening marker needs nLine 1.
ScriptStatement Check(const std::string& line, long nLine = 2)
{
    ScriptStatement statement;
    // Receives the text the checker gives for running on a server. It is dropped here, as these
    // tests judge how a line is classed and not what is sent.
    std::string sent;
    CheckScriptStatement(line, nLine, statement, sent);
    return statement;
}

}  // namespace

TEST(ScriptStatement, EveryLineThatSavesWriteIsTaken)
{
    using E = EScriptStatement;
    struct
    {
        std::string line;
        // The two SET NAMES lines have kinds of their own because their order in a block matters:
        // utf8mb4 stands before the CREATE TABLE and binary before the rows.
        EScriptStatement kind;
        // The name as the server would hold it, without its quoting: a doubled backtick becomes
        // one and a backslash stays as it is, so the SQL name `index_a``b\cdefgh` is expected as
        // index_a`b\cdefgh, 16 bytes long. It is empty for a line that names no table and for a
        // refused one.
        std::string table;
        // The number a row count or end line carries: HAVING COUNT(*) <> 12345 gives 12345, and
        // the 3 closing the end line gives 3. The other cases expect 0.
        std::int64_t nCount;
    } cases[] = {
        // The older plain writer and the column-listing writer.
        {"DROP TABLE IF EXISTS `index_oldformat1`;", E::DropTable, "index_oldformat1", 0},
        {"CREATE TABLE `index_oldformat1` (`id` int(11) NOT NULL DEFAULT '0', `e` enum('a','b') DEFAULT NULL, `s` "
         "set('x') COLLATE latin1_bin DEFAULT 'x', `b` bit(3) DEFAULT b'101', `t` timestamp NOT NULL DEFAULT "
         "current_timestamp());",
         E::CreateTable, "index_oldformat1", 0},
        {"LOCK TABLES `index_oldformat1` WRITE;", E::LockTable, "index_oldformat1", 0},
        {R"(INSERT INTO `index_oldformat1` VALUES (1, -3, 'd:\arc\0001.rec', '2019-05-01 10:00:00'),(2, 1.5e-07, 'it''s', NULL, 0x00FF, X'', b'1', +.5);)",
         E::Insert, "index_oldformat1", 0},
        {"UNLOCK TABLES;", E::Unlock, "", 0},
        // This format's own lines.
        {"SET time_zone = '+00:00';", E::SetTimeZone, "", 0},
        {"SET NAMES utf8mb4;", E::TextNames, "", 0},
        {"SET NAMES binary;", E::BinaryNames, "", 0},
        {"CREATE TABLE `index_a``b\\cdefgh` (`id` int(11) NOT NULL AUTO_INCREMENT, `g` int(11) GENERATED ALWAYS AS "
         "(`id` + 1) VIRTUAL, `d` date DEFAULT curdate(), `c` varchar(9) DEFAULT 'a''b\\', PRIMARY KEY (`id`), KEY "
         "`k` (`c`(3)), CONSTRAINT `chk` CHECK (`c` like 'x%' or `c` is null)) ENGINE=Aria AUTO_INCREMENT=17 DEFAULT "
         "CHARSET=cp1251 COLLATE=cp1251_general_ci COMMENT='SELECT AS LIKE' PARTITION BY RANGE (`id`) (PARTITION `p0` "
         "VALUES LESS THAN (10) ENGINE = Aria, PARTITION `p1` VALUES LESS THAN MAXVALUE ENGINE = Aria);",
         E::CreateTable, "index_a`b\\cdefgh", 0},
        {"CREATE TABLE `index_versioned` (`a` int(11) DEFAULT NULL) ENGINE=InnoDB WITH SYSTEM VERSIONING;",
         E::Refused, "", 0},  // 15 bytes: not an archive-index name
        {"INSERT INTO `index_restore001` (`a`, `b\\`) VALUES (1, 'x'),(2, 'y');", E::Insert, "index_restore001", 0},
        {"SELECT COUNT(*) FROM `index_restore001` HAVING COUNT(*) <> 12345;", E::RowCount, "index_restore001", 12345},
        {"DO 'tolmarin script end', 3;", E::End, "", 3},
    };
    for (const auto& c : cases) {
        ScriptStatement s = Check(c.line);
        // The reason goes into the message so that a line refused by surprise says why.
        EXPECT_EQ(s.kind, c.kind) << c.line << ": " << s.reason;
        EXPECT_EQ(s.table, c.table) << c.line;
        EXPECT_EQ(s.nCount, c.nCount) << c.line;
    }
    EXPECT_EQ(Check("DO 'tolmarin script', 2;", 1).kind, E::Marker);
}

TEST(ScriptStatement, WhatNoSaveWritesIsRefusedWithItsReason)
{
    // A name the checker takes, with the index_ prefix and 16 bytes in all, so that a refusal
    // comes from the rest of the line. The backticks are part of the string, which is pasted into
    // the SQL as it is.
    const std::string t = "`index_hostile001`";
    // Both names that expect this are 16 bytes long, so length alone is not enough: one lacks the
    // index_ prefix and the other has it in capitals.
    const std::string notIndex = "команда не допускается в скрипте: таблица не из архивного индекса";
    // Expected wherever a name follows a dot, with or without backticks or spaces. DEFAULT .5e
    // belongs here too: with no digits after the e it is not read as a number, while the +.5 of
    // the first test passes as a value.
    const std::string qualified = "команда не допускается в скрипте: таблица другой базы данных";
    // Covers a subquery, a function call and a column name inside a row group. Words after the
    // closed group, such as ON DUPLICATE KEY UPDATE, get the general reason instead.
    const std::string notLiteral = "команда не допускается в скрипте: в INSERT допускаются только значения";
    // Also expected when the engine's name is quoted, or stands in a partition's definition while
    // the table itself says InnoDB. The SPHINX line has a CONNECTION option as well, yet expects
    // this reason, as the engine comes first in the line.
    const std::string engine = "команда не допускается в скрипте: ENGINE, чьи данные вне сервера или в других таблицах";
    struct
    {
        std::string line;
        std::string reason;
    } cases[] = {
        {"DROP DATABASE `tar_stmt_other`;", kNotAllowed},
        {"GRANT ALL ON *.* TO 'x'@'%';", kNotAllowed},
        {"CREATE USER 'x'@'%' IDENTIFIED BY 'y';", kNotAllowed},
        {"SET GLOBAL max_connections = 1;", kNotAllowed},
        {"SET NAMES latin1;", kNotAllowed},
        {"SET time_zone = '+03:00';", kNotAllowed},
        {"SHUTDOWN;", kNotAllowed},
        {"LOAD DATA LOCAL INFILE '/etc/passwd' INTO TABLE " + t + ";", kNotAllowed},
        {"SELECT * FROM " + t + " INTO OUTFILE '/tmp/x';", kNotAllowed},
        {"SELECT COUNT(*) FROM " + t + " HAVING COUNT(*) <> 1 INTO OUTFILE '/tmp/x';", kNotAllowed},
        {"DO 'tolmarin script', 2;", kNotAllowed},  // not the first line
        {"DO SLEEP(100);", kNotAllowed},
        {"DROP TABLE IF EXISTS " + t + ", `mysql`;", kNotAllowed},
        {"DROP TABLE IF EXISTS " + t + "; DROP DATABASE `x`;", kNotAllowed},
        {"DROP TABLE IF EXISTS " + t + " -- x", kNotAllowed},
        {"DROP TABLE IF EXISTS `users_indx_00001`;", notIndex},
        {"DROP TABLE IF EXISTS `INDEX_hostile001`;", notIndex},
        {"LOCK TABLES `index_hostile001` WRITE, `mysql`.`user` WRITE;", kNotAllowed},
        {"INSERT INTO `tar_stmt_other`.`index_hostile001` VALUES (1);", qualified},
        {"CREATE TABLE `tar_stmt_other`.`index_hostile001` (`a` int);", qualified},
        {"CREATE TABLE " + t + " (`a` int, FOREIGN KEY (`a`) REFERENCES `tar_stmt_cameras`.`cameras` (`id`));", qualified},
        {"CREATE TABLE " + t + " (`b` bigint DEFAULT nextval(`other`.`s1`));", qualified},
        // Another database named without backticks, or with spaces around the dot.
        {"CREATE TABLE " + t + " (`a` int, FOREIGN KEY (`a`) REFERENCES victim.parent (`id`));", qualified},
        {"CREATE TABLE " + t + " (`a` int, FOREIGN KEY (`a`) REFERENCES victim . `parent` (`id`));", qualified},
        // A name after the dot that starts with a digit, which the server
        // reads as a name all the same, not as a number.
        {"CREATE TABLE " + t + " (`a` int, FOREIGN KEY (`a`) REFERENCES victim.1parent (`id`));", qualified},
        {"CREATE TABLE " + t + " (`a` int, FOREIGN KEY (`a`) REFERENCES `victim`.1parent (`id`));", qualified},
        {"CREATE TABLE " + t + " (`a` int, FOREIGN KEY (`a`) REFERENCES victim.1e5 (`id`));", qualified},
        {"CREATE TABLE " + t + " (`a` int, FOREIGN KEY (`a`) REFERENCES victim .1e5 (`id`));", qualified},
        {"CREATE TABLE " + t + " (`b` bigint DEFAULT NEXTVAL(victim.1seq));", qualified},
        {"CREATE TABLE " + t + " (`b` bigint DEFAULT nextval(`victim`.1e5));", qualified},
        {"CREATE TABLE " + t + " (`b` bigint DEFAULT nextval(victim.s));", qualified},
        {"CREATE TABLE " + t + " (`b` bigint DEFAULT setval(victim.s, 5000000));", qualified},
        {"CREATE TABLE " + t + " (`b` bigint DEFAULT .5e);", qualified},
        {"CREATE TABLE " + t + " (`a` int; DROP DATABASE `x`);", kNotAllowed},
        {"INSERT INTO " + t + " VALUES ((SELECT 1));", notLiteral},
        {"INSERT INTO " + t + " VALUES (USER());", notLiteral},
        {"INSERT INTO " + t + " VALUES (`a`);", notLiteral},
        {"INSERT INTO " + t + " VALUES (1) ON DUPLICATE KEY UPDATE `a` = 2;", kNotAllowed},
        {"INSERT INTO " + t + " SELECT * FROM `mysql`.`user`;", kNotAllowed},
        {"INSERT IGNORE INTO " + t + " VALUES (1);", kNotAllowed},
        {"CREATE TABLE " + t + " SELECT * FROM `mysql`.`user`;", "команда не допускается в скрипте: CREATE TABLE ... SELECT"},
        {"CREATE TABLE " + t + " (`a` int) SELECT 1;", "команда не допускается в скрипте: CREATE TABLE ... SELECT"},
        {"CREATE TABLE " + t + " (`a` int) AS (SELECT 1);", "команда не допускается в скрипте: CREATE TABLE ... AS"},
        {"CREATE TABLE " + t + " LIKE `mysql`.`user`;", "команда не допускается в скрипте: CREATE TABLE ... LIKE"},
        {"CREATE TABLE " + t + " (LIKE `mysql`.`user`);", "команда не допускается в скрипте: CREATE TABLE ... LIKE"},
        {"CREATE TABLE " + t + " (`a` int) ENGINE=CONNECT TABLE_TYPE=DOS FILE_NAME='/etc/passwd';", engine},
        {"CREATE TABLE " + t + " (`a` int) ENGINE = 'federated';", engine},
        {"CREATE TABLE " + t + " (`a` int) ENGINE=SPIDER COMMENT='wrapper \"mysql\"';", engine},
        {"CREATE TABLE " + t + " (`a` int) ENGINE=MRG_MyISAM UNION=(`mysql`.`user`);", engine},
        {"CREATE TABLE " + t + " (`a` int) ENGINE=SPHINX CONNECTION='sphinx://localhost:9312/x';", engine},
        {"CREATE TABLE " + t + " (`a` int) ENGINE=BLACKHOLE;", engine},
        {"CREATE TABLE " + t + " (`a` int) ENGINE=InnoDB PARTITION BY HASH (`a`) (PARTITION `p` ENGINE = SPIDER);", engine},
        {"CREATE TABLE " + t + " (`a` int) ENGINE=MyISAM DATA DIRECTORY='/tmp';",
         "команда не допускается в скрипте: DATA DIRECTORY"},
        {"CREATE TABLE " + t + " (`a` int) ENGINE=MyISAM INDEX DIRECTORY='/tmp';",
         "команда не допускается в скрипте: INDEX DIRECTORY"},
        {"CREATE TABLE " + t + " (`a` int) PARTITION BY HASH (`a`) (PARTITION `p` DATA DIRECTORY = '/tmp');",
         "команда не допускается в скрипте: DATA DIRECTORY"},
        {"CREATE TABLE " + t + " (`a` int) CONNECTION='mysql://u@h/db/t';", "команда не допускается в скрипте: CONNECTION"},
        {"CREATE OR REPLACE TABLE " + t + " (`a` int);", kNotAllowed},
        {"CREATE TABLE IF NOT EXISTS " + t + " (`a` int);", kNotAllowed},
        {"CREATE TABLE " + t + " (`a` int) /*!50000 DATA DIRECTORY='/tmp' */;", kNotAllowed},
        {"SELECT COUNT(*) FROM " + t + " HAVING COUNT(*) <> 1 OR SLEEP(10);", kNotAllowed},
    };
    for (const auto& c : cases) {
        ScriptStatement s = Check(c.line);
        EXPECT_EQ(s.kind, EScriptStatement::Refused) << c.line;
        // Comparing the reason as well as the kind shows that a line was refused for the cause the
        // case is about, and not for some slip in its wording.
        EXPECT_EQ(s.reason, c.reason) << c.line;
        // Holds even where the name was well formed and the fault came later, as with
        // ENGINE=BLACKHOLE: a refused statement names no table.
        EXPECT_EQ(s.table, "") << c.line;
    }
}

// Only a table InnoDB keeps in the order of its primary key, with no value
// that depends on the order of the rows, may have its rows written by
// several sessions at once and come out the same; one whose column the
// server numbers (AUTO_INCREMENT in the column's own definition, not the
// table's counter value or a comment's text) loads whole all the same, its
// rows meeting in that counter on every connection.
TEST(ScriptStatement, CreateTableTellsWhetherItsRowsFollowAPrimaryKey)
{
    // Left open inside the definition of `id`, so each rest decides how it goes on: "
    // AUTO_INCREMENT" adds to that column, a comma starts the next item, and ")" ends the list
    // with no primary key.
    const std::string head = "CREATE TABLE `index_order00001` (`id` int(11) NOT NULL";
    const struct
    {
        std::string rest;
        // Words inside quotes do not count, so an Aria table whose comment says ENGINE=InnoDB
        // stays false, and so does a MyISAM table with an InnoDB partition. USING HASH on the
        // unique key turns the flag off, while USING BTREE on the same key leaves it on.
        bool bAnyRowOrder;
        // False unless a case says otherwise. The last two cases spell it out because they do
        // contain the word AUTO_INCREMENT, once as a table option and once in a column's comment.
        bool bNumbered = false;
    } cases[] = {
        {", PRIMARY KEY (`id`)) ENGINE=InnoDB DEFAULT CHARSET=latin1;", true},
        {" PRIMARY KEY, `c` int) engine = innodb;", true},
        {", PRIMARY KEY (`id`)) ENGINE=InnoDB PARTITION BY HASH (`id`) PARTITIONS 2;", true},
        {", UNIQUE KEY `u` (`id`)) ENGINE=InnoDB;", false},
        {", PRIMARY KEY (`id`)) ENGINE=MyISAM;", false},
        {", PRIMARY KEY (`id`)) ENGINE=Aria COMMENT=' ENGINE=InnoDB';", false},
        {") ENGINE=InnoDB COMMENT='PRIMARY KEY (`id`)';", false},
        {", `c` varchar(20) COMMENT 'PRIMARY KEY') ENGINE=InnoDB;", false},
        {", PRIMARY KEY (`id`));", false},  // the engine would be the server's default
        {", PRIMARY KEY (`id`)) ENGINE=MyISAM PARTITION BY HASH (`id`) (PARTITION `p0` ENGINE = InnoDB);", false},
        {", `n` int DEFAULT nextval(`seq`), PRIMARY KEY (`id`)) ENGINE=InnoDB;", false},
        {", `n` int DEFAULT NEXT VALUE FOR `seq`, PRIMARY KEY (`id`)) ENGINE=InnoDB;", false},
        {", `c` text, PRIMARY KEY (`id`), UNIQUE KEY `c` (`c`) USING HASH) ENGINE=InnoDB;", false},
        {", `c` text, PRIMARY KEY (`id`), UNIQUE KEY `c` (`c`) USING BTREE) ENGINE=InnoDB;", true},
        {", `f` date, `t` date, PERIOD FOR `p`(`f`, `t`), PRIMARY KEY (`id`,`p` WITHOUT OVERLAPS)) ENGINE=InnoDB;",
         false},
        {" AUTO_INCREMENT, PRIMARY KEY (`id`)) ENGINE=InnoDB AUTO_INCREMENT=2000001 DEFAULT CHARSET=utf8mb4;", true,
         true},
        {" auto_increment primary key, `c` int) engine=innodb;", true, true},
        {", PRIMARY KEY (`id`)) ENGINE=InnoDB AUTO_INCREMENT=5;", true, false},
        {", `c` varchar(20) COMMENT 'AUTO_INCREMENT', PRIMARY KEY (`id`)) ENGINE=InnoDB;", true, false},
    };
    for (const auto& c : cases) {
        ScriptStatement s = Check(head + c.rest);
        // Each of these lines must be accepted, whatever its flags: a false bAnyRowOrder describes
        // the table and is no refusal.
        EXPECT_EQ(s.kind, EScriptStatement::CreateTable) << c.rest << ": " << s.reason;
        EXPECT_EQ(s.bAnyRowOrder, c.bAnyRowOrder) << c.rest;
        EXPECT_EQ(s.bNumbered, c.bNumbered) << c.rest;
    }
}
