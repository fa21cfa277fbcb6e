/*
 * Gives SplitDefinitionKeys one-line CREATE TABLE statements and compares the text it returns,
 * without a server. A statement that can be split yields the same statement without its secondary
 * keys and a list of ADD clauses that put them back; one that cannot yields false and two empty
 * strings. Several cases of the two tests are pairs that differ in one property, such as a STORED
 * or a VIRTUAL key column.
 */
#include "archive/script/definitionkeys.h"

#include <gtest/gtest.h>

// Lines as a save writes them: SHOW CREATE TABLE on one line.
TEST(DefinitionKeys, PlainFullTextAndSpatialKeysAreBuiltAfterInTheirOrder)
{
    // The keys come back in the order of the line, whatever their kind. Two FULLTEXT keys are
    // split off for MyISAM here, while the next test has the same pair refused for InnoDB.
    const struct
    {
        const char* what;
        // The backslash in the COMMENT of the first case is a single byte here, as escapes in this
        // literal are C++ ones.
        std::string line;
        // Only the moved keys and their commas go; PRIMARY KEY, UNIQUE, CHECK, table options and
        // partitions stay as they were written.
        std::string create;
        // Clauses alone, with no ALTER TABLE before them and no semicolon after. The comment x\y
        // becomes x\\y here, which a server that takes backslash as an escape reads as x\y again.
        // A table option AUTO_INCREMENT=1001 is repeated as the last clause and also stays in the
        // CREATE.
        std::string addKeys;
    } cases[] = {
        {"two keys, a prefix, AUTO_INCREMENT",
         "CREATE TABLE `index_k_rec00001` ( `id` bigint(20) NOT NULL AUTO_INCREMENT, `a` int(11) DEFAULT NULL, "
         "`p` varchar(200) NOT NULL, PRIMARY KEY (`id`), KEY `a` (`a`), KEY `p` (`p`(10),`a`) COMMENT 'x\\y' "
         ") ENGINE=InnoDB AUTO_INCREMENT=1001 DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;",
         "CREATE TABLE `index_k_rec00001` ( `id` bigint(20) NOT NULL AUTO_INCREMENT, `a` int(11) DEFAULT NULL, "
         "`p` varchar(200) NOT NULL, PRIMARY KEY (`id`) ) ENGINE=InnoDB AUTO_INCREMENT=1001 DEFAULT "
         "CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;",
         "ADD KEY `a` (`a`), ADD KEY `p` (`p`(10),`a`) COMMENT 'x\\\\y', AUTO_INCREMENT=1001"},
        {"UNIQUE and CHECK stay, FULLTEXT goes",
         "CREATE TABLE `index_k_uniq0001` ( `id` int(11) NOT NULL, `u` int(11) DEFAULT NULL, `t` text DEFAULT NULL, "
         "PRIMARY KEY (`id`), UNIQUE KEY `u` (`u`), KEY `ut` (`u`,`t`(5)), FULLTEXT KEY `t` (`t`), "
         "CONSTRAINT `c` CHECK (`u` > 0) ) ENGINE=InnoDB DEFAULT CHARSET=latin1;",
         "CREATE TABLE `index_k_uniq0001` ( `id` int(11) NOT NULL, `u` int(11) DEFAULT NULL, `t` text DEFAULT NULL, "
         "PRIMARY KEY (`id`), UNIQUE KEY `u` (`u`), CONSTRAINT `c` CHECK (`u` > 0) ) ENGINE=InnoDB DEFAULT "
         "CHARSET=latin1;",
         "ADD KEY `ut` (`u`,`t`(5)), ADD FULLTEXT KEY `t` (`t`)"},
        {"a key on a STORED column; partitions",
         "CREATE TABLE `index_k_part0001` ( `a` int(11) NOT NULL, `s` int(11) GENERATED ALWAYS AS (`a` * 2) STORED, "
         "PRIMARY KEY (`a`), KEY `s` (`s`) ) ENGINE=InnoDB DEFAULT CHARSET=latin1 PARTITION BY RANGE (`a`) "
         "(PARTITION `p0` VALUES LESS THAN (10) ENGINE = InnoDB, PARTITION `p1` VALUES LESS THAN MAXVALUE ENGINE = "
         "InnoDB);",
         "CREATE TABLE `index_k_part0001` ( `a` int(11) NOT NULL, `s` int(11) GENERATED ALWAYS AS (`a` * 2) STORED, "
         "PRIMARY KEY (`a`) ) ENGINE=InnoDB DEFAULT CHARSET=latin1 PARTITION BY RANGE (`a`) (PARTITION `p0` VALUES "
         "LESS THAN (10) ENGINE = InnoDB, PARTITION `p1` VALUES LESS THAN MAXVALUE ENGINE = InnoDB);",
         "ADD KEY `s` (`s`)"},
        {"MyISAM, two FULLTEXT keys and a SPATIAL one",
         "CREATE TABLE `index_k_myis0001` ( `id` int(11) NOT NULL, `t` text NOT NULL, `g` point NOT NULL, PRIMARY "
         "KEY (`id`), FULLTEXT KEY `t1` (`t`), FULLTEXT KEY `t2` (`t`), SPATIAL KEY `g` (`g`) ) ENGINE=MyISAM;",
         "CREATE TABLE `index_k_myis0001` ( `id` int(11) NOT NULL, `t` text NOT NULL, `g` point NOT NULL, PRIMARY "
         "KEY (`id`) ) ENGINE=MyISAM;",
         "ADD FULLTEXT KEY `t1` (`t`), ADD FULLTEXT KEY `t2` (`t`), ADD SPATIAL KEY `g` (`g`)"},
    };
    for (const auto& c : cases) {
        DefinitionKeys keys;
        // Ends the test at the first line not split, as there would be no texts to compare.
        ASSERT_TRUE(SplitDefinitionKeys(c.line, keys)) << c.what;
        EXPECT_EQ(keys.strCreate, c.create) << c.what;
        EXPECT_EQ(keys.strAddKeys, c.addKeys) << c.what;
    }
}

// Some refusals follow from the server's own rules: an AUTO_INCREMENT column must be in a key, so
// a CREATE without that key would fail, and InnoDB builds one FULLTEXT index at a time. UNIQUE
// does not count as a key to move, so a table with only that and a primary key has nothing to
// split.
TEST(DefinitionKeys, TableThatCouldComeOutOtherwiseIsCreatedWhole)
{
    const std::string head = "CREATE TABLE `index_k_none0001` ( ";
    const struct
    {
        const char* what;
        std::string members;
        // Cases that give two values take this default; the case without an engine has to pass an
        // empty string.
        std::string options = "ENGINE=InnoDB";
    } cases[] = {
        {"no secondary key", "`id` int(11) NOT NULL, `u` int(11), PRIMARY KEY (`id`), UNIQUE KEY `u` (`u`)"},
        {"no primary key", "`id` int(11) NOT NULL, KEY `id` (`id`)"},
        {"AUTO_INCREMENT held by a secondary key",
         "`k` int(11) NOT NULL, `id` int(11) NOT NULL AUTO_INCREMENT, PRIMARY KEY (`k`), KEY `id` (`id`)"},
        {"a foreign key", "`id` int(11) NOT NULL, `p` int(11), PRIMARY KEY (`id`), KEY `p` (`p`), CONSTRAINT `f` "
                          "FOREIGN KEY (`p`) REFERENCES `index_k_othr0001` (`id`)"},
        {"a key on a VIRTUAL column",
         "`a` int(11) NOT NULL, `v` tinyint(4) GENERATED ALWAYS AS (`a`) VIRTUAL, PRIMARY KEY (`a`), KEY `v` (`v`)"},
        {"system versioning", "`id` int(11) NOT NULL, `a` int(11), PRIMARY KEY (`id`), KEY `a` (`a`)",
         "ENGINE=InnoDB WITH SYSTEM VERSIONING"},
        {"application-time period",
         "`id` int(11) NOT NULL, `s` date NOT NULL, `e` date NOT NULL, PRIMARY KEY (`id`), KEY `s` (`s`), "
         "PERIOD FOR `p` (`s`, `e`)"},
        {"two FULLTEXT keys on InnoDB",
         "`id` int(11) NOT NULL, `t` text, PRIMARY KEY (`id`), FULLTEXT KEY `a` (`t`), FULLTEXT KEY `b` (`t`)"},
        {"MEMORY", "`id` int(11) NOT NULL, `a` int(11), PRIMARY KEY (`id`), KEY `a` (`a`)", "ENGINE=MEMORY"},
        {"no engine named", "`id` int(11) NOT NULL, `a` int(11), PRIMARY KEY (`id`), KEY `a` (`a`)", ""},
        {"a comment", "`id` int(11) NOT NULL, `a` int(11), PRIMARY KEY (`id`), KEY `a` (`a`) /* x */"},
    };
    for (const auto& c : cases) {
        DefinitionKeys keys;
        // The pieces join into one statement, head, members, closing bracket, options; with empty
        // options it ends in " ) ;".
        EXPECT_FALSE(SplitDefinitionKeys(head + c.members + " ) " + c.options + ";", keys)) << c.what;
        // A refusal must leave both texts empty, so a half-made split cannot be taken for a
        // result.
        EXPECT_TRUE(keys.strCreate.empty() && keys.strAddKeys.empty()) << c.what;
    }
}
