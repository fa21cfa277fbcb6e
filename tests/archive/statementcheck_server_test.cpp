// The statement check held to the server's reading: every line it accepts,
// of the fuzz target's corpus (the committed seeds, and a fuzz run's own
// where TOLMARIN_FUZZ_CORPUS names it) and of the forms below, is run on the
// test server in a scratch database beside a victim database, and nothing
// of the victim may be referred to or change.
#include "archive/script/scriptformat.h"
#include "archive/script/scriptstatement.h"
#include "tests/support/tempdir.h"
#include "tests/support/testserver.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Rows = std::vector<std::vector<std::string>>;

// The lines of every file in the corpus folders, a line a file as the fuzz
// target reads its inputs, and each line of a file of several.
std::vector<std::string> CorpusLines()
{
    std::vector<std::string> folders = {TOLMARIN_FUZZ_SEEDS};
    if (const char* extra = std::getenv("TOLMARIN_FUZZ_CORPUS")) {
        std::istringstream list(extra);
        for (std::string folder; std::getline(list, folder, ':');)
            if (!folder.empty())
                folders.push_back(folder);
    }
    std::vector<std::string> lines;
    for (const std::string& folder : folders) {
        if (!std::filesystem::is_directory(folder))
            continue;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            std::istringstream in(ReadFileBytes(entry.path().string()));
            for (std::string line; std::getline(in, line);)
                lines.push_back(line.ends_with('\r') ? line.substr(0, line.size() - 1) : line);
        }
    }
    return lines;
}

}  // namespace

TEST(StatementCheckOnTheServer, AcceptedLinesReachNothingOfAnotherDatabase)
{
    CScratchDatabase victim("victim");
    Exec(victim.Admin(), "CREATE TABLE parent (id INT PRIMARY KEY) ENGINE=InnoDB");
    Exec(victim.Admin(), "CREATE TABLE 1parent (id INT PRIMARY KEY) ENGINE=InnoDB");
    Exec(victim.Admin(), "CREATE TABLE `1e5` (id INT PRIMARY KEY) ENGINE=InnoDB");
    Exec(victim.Admin(), "INSERT INTO parent VALUES (1)");
    Exec(victim.Admin(), "CREATE SEQUENCE s");
    Exec(victim.Admin(), "CREATE SEQUENCE 1seq");
    CScratchDatabase scratch("tar_chk_scratch");
    const auto before = QueryRows(victim.Admin(), "CHECKSUM TABLE parent, 1parent, `1e5` EXTENDED");

    const std::string t = "`index_hostile001`";
    std::vector<std::string> lines = CorpusLines();
    ASSERT_FALSE(lines.empty());
    // Every form in which the server sees a name of another database.
    for (const char* reference : {"victim.parent", "`victim`.`parent`", "victim . parent", "victim.1parent",
                                         "`victim`.1parent", "victim.1e5", "victim .1e5", "victim.`1e5`"}) {
        lines.push_back("CREATE TABLE " + t + " (`a` int, FOREIGN KEY (`a`) REFERENCES " + std::string(reference) +
                        " (`id`));");
        lines.push_back("CREATE TABLE " + t + " (`a` int, CONSTRAINT `c` FOREIGN KEY (`a`) REFERENCES " +
                        std::string(reference) +
                        " (`id`)) ENGINE=InnoDB;");
    }
    for (const char* sequence : {"victim.s", "victim.1seq", "`victim`.1seq", "victim .1seq"}) {
        lines.push_back("CREATE TABLE " + t + " (`b` bigint DEFAULT nextval(" + std::string(sequence) + "));");
        lines.push_back("CREATE TABLE " + t + " (`b` bigint DEFAULT NEXTVAL(" + std::string(sequence) +
                        ")) ENGINE=InnoDB;");
    }

    ScriptStatement statement;
    std::string sent;
    long nRan = 0;
    for (const std::string& line : lines) {
        if (line.empty())
            continue;
        CheckScriptStatement(line, 2, statement, sent);
        if (statement.kind != EScriptStatement::CreateTable && statement.kind != EScriptStatement::Insert)
            continue;
        // Run as the restore would: on the table as named, in the scratch database.
        scratch.Admin().Query(sent.data(), static_cast<int>(sent.size()));
        ++nRan;
        // Nothing of the victim is referred to, or has moved.
        EXPECT_EQ(QueryRows(scratch.Admin(), "SELECT COUNT(*) FROM information_schema.REFERENTIAL_CONSTRAINTS "
                                             "WHERE UNIQUE_CONSTRAINT_SCHEMA = 'victim'"),
                  (Rows{{Hex("0")}}))
            << line;
        EXPECT_EQ(QueryRows(victim.Admin(), "SELECT next_not_cached_value FROM s UNION ALL SELECT "
                                            "next_not_cached_value FROM 1seq"),
                  (Rows{{Hex("1")}, {Hex("1")}}))
            << line;
        EXPECT_EQ(QueryRows(victim.Admin(), "CHECKSUM TABLE parent, 1parent, `1e5` EXTENDED"), before) << line;
        // A name the fuzz run made up may be no name the server takes.
        if (statement.kind == EScriptStatement::CreateTable) {
            const std::string drop = NamedStatement("DROP TABLE IF EXISTS ", statement.table);
            scratch.Admin().Query(drop.data(), static_cast<int>(drop.size()));
        }
    }
    // The seeds hold lines the check takes, which reach the server.
    EXPECT_GT(nRan, 0);
}
