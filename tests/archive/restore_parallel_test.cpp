#include "archive/common/lasterror.h"
#include "archive/common/progress.h"
#include "archive/restore/cutpieces.h"
#include "archive/restore/restore.h"
#include "archive/restore/restoreplan.h"
#include "archive/save/backup.h"
#include "platform/textinputfile.h"
#include "db/connectionsettings.h"
#include "tests/archive/onconnections.h"
#include "tests/archive/scripttext.h"
#include "tests/support/tempdir.h"
#include "tests/support/testserver.h"
#include "tests/support/tracecapture.h"

#include <array>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

// Blocks run on several connections at once, yet the outcome is the one of
// running the lines in order: the same tables and rows, the same count of
// failures, and the first failing line the lowest one, here in the second
// block although the third block's failures come first in its own block.
TEST(RestoreParallel, OutcomeIsTheSameAsOnOneConnection)
{
    CScratchDatabase db("tar_rpar");
    CTempDir dir;
    ScriptLines script = ScriptHead();
    long nSecondBlockFailure = 0;
    long nThirdBlockShort = 0;
    for (int t = 1; t <= 4; ++t) {
        ScriptLines inserts;
        if (t == 3) {
            // Refused, then one the server refuses, then rows.
            inserts = {"((SELECT 1))", "(1),(1)"};
        }
        inserts.push_back("(1),(2),(3)");
        if (t == 2)
            inserts.push_back("(3),(4)");
        const ScriptLines block = BlockLines("index_par_t0000" + std::to_string(t),
                                             "(`id` int NOT NULL, PRIMARY KEY (`id`)) ENGINE=InnoDB", inserts,
                                             t == 3 ? 5 : 3);
        // A block ends in its last INSERT line, its count, UNLOCK TABLES and two empty lines.
        const long nBefore = static_cast<long>(script.size() + block.size());
        if (t == 2)
            nSecondBlockFailure = nBefore - 4;
        if (t == 3)
            nThirdBlockShort = nBefore - 3;
        Append(script, block);
    }
    script.push_back(ScriptEnd(4));
    WriteFileBytes("morkhal_recs.sqb", ScriptText(script));

    // Each run starts without the tables: the failed blocks then give them
    // the rows that loaded.
    auto dropTables = [&] {
        Exec(db.Admin(), "DROP TABLE IF EXISTS index_par_t00001, index_par_t00002, index_par_t00003, index_par_t00004");
    };
    ASSERT_FALSE(RestoreOn(1, db.Name()));
    const std::string expected = TakeLastError();
    EXPECT_EQ(expected, "Скрипт неполон: в таблице `index_par_t00003` 3 строки из 5 (строка " +
                            std::to_string(nThirdBlockShort) + "); Ошибок при выполнении команд: 3 из " +
                            std::to_string(script.size() - 8) + " (первая в строке " +
                            std::to_string(nSecondBlockFailure) + ": Duplicate entry '3' for key 'PRIMARY'); таблицы, "
                            "которых не было, восстановлены не полностью: `index_par_t00002`, `index_par_t00003`");
    auto rows = [&] {
        std::vector<std::vector<std::vector<std::string>>> all;
        for (int t = 1; t <= 4; ++t)
            all.push_back(QueryRows(db.Admin(), "SELECT id FROM `index_par_t0000" + std::to_string(t) + "` ORDER BY id"));
        return all;
    };
    const auto expectedRows = rows();

    for (unsigned n : {2u, 4u}) {
        dropTables();
        EXPECT_FALSE(RestoreOn(n, db.Name())) << n;
        EXPECT_EQ(TakeLastError(), expected) << n << " connections";
        EXPECT_EQ(rows(), expectedRows) << n << " connections";
    }
}

namespace {

enum class EPieces
{
    Clean,
    Duplicate,
    ServerIds,
};

// A script whose first table is large enough to be written in pieces by
// several connections: 12 INSERT lines of 300 rows,
// lines 8 to 19, cut into lines 8-11, 12-15 and 16-19. Duplicate gives the
// last row of line 16 (the first of its piece) an id of line 11 (the last of
// its piece), so that which of the two fails tells in which order they ran
// but not in the row count, which is the one that running the lines in
// order gives; it also adds a failing line to the last table. ServerIds
// leaves the ids to the server, which numbers the rows in the order they
// arrive: its key is SERIAL, an AUTO_INCREMENT that the line does not name,
// which a hand may write and the plan does not keep from pieces. Each value holds the UTF-8 bytes of an é, which a latin1 column
// keeps as two characters only when they arrive in binary names, as the
// head sets them, on every connection.
std::string PiecesScript(EPieces kind)
{
    const int kLines = 12;
    const int kRowsPerLine = 300;
    const bool bDuplicate = kind == EPieces::Duplicate;
    ScriptLines inserts;
    for (int line = 0; line < kLines; ++line) {
        std::string insert;
        for (int row = 0; row < kRowsPerLine; ++row) {
            int id = line * kRowsPerLine + row + 1;
            if (bDuplicate && line == 8 && row == kRowsPerLine - 1)
                id = 1000;
            std::string value = kind == EPieces::ServerIds ? "NULL" : std::to_string(id);
            insert += (row ? "," : "") + ("(" + value + ", '" + std::to_string(id) + "\\x\xC3\xA9") +
                      std::string(1000, static_cast<char>('a' + id % 26)) + "')";
        }
        inserts.push_back(insert);
    }
    ScriptLines lines = ScriptHead();
    Append(lines, BlockLines("index_par_big001",
                             std::string(kind == EPieces::ServerIds ? "(`id` int(11) SERIAL DEFAULT VALUE"
                                                                    : "(`id` int(11) NOT NULL") +
                                 ", `v` text NOT NULL, PRIMARY KEY (`id`)) ENGINE=InnoDB DEFAULT CHARSET=latin1",
                             inserts, (kLines - (bDuplicate ? 1 : 0)) * kRowsPerLine));
    for (const std::string small : {"index_par_sma001", "index_par_sma002"}) {
        ScriptLines rows = {"(1),(2)"};
        if (bDuplicate && small == "index_par_sma002")
            rows.push_back("(2)");
        Append(lines, BlockLines(small, "(`id` int(11) NOT NULL, PRIMARY KEY (`id`)) ENGINE=InnoDB", rows, 2));
    }
    lines.push_back(ScriptEnd(3));
    return ScriptText(lines);
}

// Every figure a restore reported, in order.
class CProgressLog : public CProgressSink
{
public:
    void OnRestoreProgress(std::int64_t nBytesRead, std::int64_t nBytesTotal, long nStatements, long nFailed) override
    {
        figures.push_back({nBytesRead, nBytesTotal, nStatements, nFailed});
    }

    // Whether no figure ever went back.
    bool Rises() const
    {
        for (std::size_t i = 1; i < figures.size(); ++i)
            for (std::size_t k = 0; k < 4; ++k)
                if (figures[i][k] < figures[i - 1][k])
                    return false;
        return true;
    }

    std::vector<std::array<std::int64_t, 4>> figures;
};

}  // namespace

// The rows of a large table written in pieces on several connections come
// out as one connection writes them, and where the order of the rows shows
// (a line fails, the server numbers the rows) the outcome and the progress
// are still the ones of one connection.
TEST(RestoreParallel, TableWrittenInPiecesIsTheTableOfOneConnectionAndSoIsItsOutcome)
{
    CScratchDatabase db("tar_rpar_pieces");
    CTempDir dir;
    const std::vector<std::string> tables = {"index_par_big001", "index_par_sma001", "index_par_sma002"};
    auto state = [&] {
        std::vector<std::vector<std::vector<std::string>>> all;
        for (const auto& table : tables) {
            all.push_back(QueryRows(db.Admin(), "SHOW CREATE TABLE `" + table + "`"));
            all.push_back(QueryRows(db.Admin(), "SELECT COUNT(*), MIN(id), MAX(id), SUM(CRC32(CONCAT(id, ':', " +
                                                    std::string(table == tables[0] ? "v" : "''") + "))) FROM `" +
                                                    table + "`"));
        }
        return all;
    };
    for (EPieces kind : {EPieces::Clean, EPieces::Duplicate, EPieces::ServerIds}) {
        const int nKind = static_cast<int>(kind);
        WriteFileBytes("morkhal_recs.sqb", PiecesScript(kind));
        {
            // The fixture is one the restore cuts as said above.
            CTextInputFile file;
            ASSERT_TRUE(file.Open("morkhal_recs.sqb"));
            const RestorePlan plan = PlanRestore(file);
            ASSERT_TRUE(MayCut(plan.blocks.at(0)));
            const auto pieces = CutRows(plan.blocks.at(0), PlannedBlock::kRowCutSpacing);
            ASSERT_EQ(pieces.size(), 3u);
            EXPECT_EQ(pieces[1].nFirstLine, 12);
            EXPECT_EQ(pieces[2].nFirstLine, 16);
        }
        Exec(db.Admin(), "DROP TABLE IF EXISTS index_par_big001, index_par_sma001, index_par_sma002");
        CProgressLog one;
        const bool bExpected = RestoreOn(1, db.Name(), &one);
        const std::string expected = TakeLastError();
        const auto expectedState = state();
        if (kind == EPieces::Duplicate) {
            EXPECT_FALSE(bExpected);
            EXPECT_EQ(expected, "Ошибок при выполнении команд: 2 из 39 (первая в строке 16: Duplicate entry '1000' for "
                                "key 'PRIMARY'); таблицы, которых не было, восстановлены не полностью: "
                                "`index_par_big001`, `index_par_sma002`");
        } else {
            EXPECT_TRUE(bExpected) << expected;
        }
        for (int round = 0; round < 3; ++round) {
            Exec(db.Admin(), "DROP TABLE IF EXISTS index_par_big001, index_par_sma001, index_par_sma002");
            CProgressLog log;
            EXPECT_EQ(RestoreOn(4, db.Name(), &log), bExpected) << nKind;
            EXPECT_EQ(TakeLastError(), expected) << nKind;
            EXPECT_EQ(state(), expectedState) << nKind;
            EXPECT_TRUE(log.Rises()) << nKind;
            ASSERT_FALSE(log.figures.empty());
            EXPECT_EQ(log.figures.back(), one.figures.back()) << nKind;
        }
    }
}

namespace {

// A small table block as a save writes it, with two rows.
ScriptLines SmallBlock(const std::string& strName)
{
    return BlockLines(strName,
                      "(`id` int(11) NOT NULL, `v` varchar(20) NOT NULL, PRIMARY KEY (`id`)) ENGINE=InnoDB DEFAULT "
                      "CHARSET=latin1",
                      {"(1,'\xC3\xA9'),(2,'b')"}, 2);
}

struct OddScript
{
    const char* what;
    std::string text;
};

// Scripts that one connection restores in its own way, each from a flaw a
// damaged or hand-edited script may have; the line that makes it odd is
// one the cut into blocks reads otherwise than the lines run, or one whose
// effect reaches past its block.
std::vector<OddScript> OddScripts()
{
    auto script = [](std::vector<ScriptLines> blocks, const std::string& strEnd) {
        ScriptLines lines = ScriptHead();
        for (const ScriptLines& block : blocks)
            Append(lines, block);
        lines.push_back(strEnd);
        return ScriptText(lines);
    };
    const std::string end3 = ScriptEnd(3);
    std::vector<OddScript> cases;
    cases.push_back({"end line whose count is written with leading zeros",
                     script({SmallBlock("index_odd_t00001"), SmallBlock("index_odd_t00002"),
                             SmallBlock("index_odd_t00003")},
                            "DO 'tolmarin script end', " + std::string(60, '0') + "3;")});
    ScriptLines lower = SmallBlock("index_odd_t00002");
    lower[0] = "drop table if exists `index_odd_t00002`;";
    cases.push_back({"DROP line in small letters",
                     script({SmallBlock("index_odd_t00001"), lower, SmallBlock("index_odd_t00003")}, end3)});
    // The second block has no SET NAMES lines of its own: its value is
    // converted from the utf8mb4 the first block left in force.
    ScriptLines utf8 = SmallBlock("index_odd_t00001");
    utf8.erase(utf8.begin() + 3);
    ScriptLines noNames = SmallBlock("index_odd_t00002");
    noNames.erase(noNames.begin() + 3);
    noNames.erase(noNames.begin() + 1);
    cases.push_back({"block without SET NAMES after one that left utf8mb4 in force",
                     script({utf8, noNames, SmallBlock("index_odd_t00003")}, end3)});
    ScriptLines locked = SmallBlock("index_odd_t00001");
    locked.erase(locked.begin() + 7);
    cases.push_back({"block without UNLOCK TABLES",
                     script({locked, SmallBlock("index_odd_t00002"), SmallBlock("index_odd_t00003")}, end3)});
    ScriptLines other = SmallBlock("index_odd_t00002");
    other.insert(other.begin() + 6, "INSERT INTO `index_odd_t00001` VALUES (3,'c');");
    cases.push_back({"row of another block's table",
                     script({SmallBlock("index_odd_t00001"), other, SmallBlock("index_odd_t00003")}, end3)});
    cases.push_back({"two blocks of one table",
                     script({SmallBlock("index_odd_t00001"), SmallBlock("index_odd_t00001"),
                             SmallBlock("index_odd_t00003")}, end3)});
    return cases;
}

// What a restore gave: its result, its reason and every table of the
// database, definition and rows.
struct RestoreOutcome
{
    bool bOk = false;
    std::string reason;
    std::vector<std::string> tables;
};

RestoreOutcome RestoreScriptOn(unsigned nConnections)
{
    CScratchDatabase db("tar_rpar_odd");
    RestoreOutcome outcome;
    outcome.bOk = RestoreOn(nConnections, db.Name());
    outcome.reason = TakeLastError();
    for (const auto& table : QueryRows(db.Admin(), "SHOW TABLES")) {
        const std::string name = "`" + HexDecode(table.at(0)) + "`";
        outcome.tables.push_back(name);
        for (const char* query : {"SHOW CREATE TABLE ", "SELECT * FROM "})
            for (const auto& row : QueryRows(db.Admin(), query + name))
                for (const auto& value : row)
                    outcome.tables.push_back(value);
    }
    return outcome;
}

}  // namespace

// However a script is flawed, several connections restore it as one does.
TEST(RestoreParallel, FlawedScriptGivesTheOutcomeOfOneConnection)
{
    CTempDir dir;
    for (const OddScript& odd : OddScripts()) {
        SCOPED_TRACE(odd.what);
        WriteFileBytes("morkhal_recs.sqb", odd.text);
        const RestoreOutcome expected = RestoreScriptOn(1);
        const RestoreOutcome outcome = RestoreScriptOn(4);
        EXPECT_EQ(outcome.bOk, expected.bOk);
        EXPECT_EQ(outcome.reason, expected.reason);
        EXPECT_EQ(outcome.tables, expected.tables);
    }
}

// Every connection runs in the session the script's head sets up: the
// TIMESTAMP values of blocks run on any of them are read in UTC, whatever
// the server's zone.
TEST(RestoreParallel, EveryConnectionReadsTimestampsInTheZoneOfTheScript)
{
    CScratchDatabase db("tar_rpar_zone");
    CTempDir dir;
    const int kTables = 8;
    ScriptLines lines = ScriptHead();
    for (int t = 1; t <= kTables; ++t)
        Append(lines, BlockLines("index_par_zone0" + std::to_string(t), "(`t` timestamp NULL DEFAULT NULL) ENGINE=InnoDB",
                                 {"('2020-01-01 00:00:00')"}, 1));
    lines.push_back(ScriptEnd(kTables));
    WriteFileBytes("morkhal_recs.sqb", ScriptText(lines));

    ASSERT_TRUE(RestoreOn(4, db.Name())) << TakeLastError();
    for (int t = 1; t <= kTables; ++t)
        EXPECT_EQ(QueryRows(db.Admin(), "SELECT UNIX_TIMESTAMP(t) FROM `index_par_zone0" + std::to_string(t) + "`"),
                  (std::vector<std::vector<std::string>>{{Hex("1577836800")}}))
            << t;
}

// A connection that has written its table waits, idle, while another waits
// for a table that a client keeps locked; the server's idle limit does not
// end it, whichever of the two tables is the locked one, and the restore
// ends clean.
TEST(RestoreParallel, ConnectionsWaitingForTheOthersOutlastTheServersIdleTimeout)
{
    CScratchDatabase db("tar_rpar_idle");
    const std::vector<std::string> tables = {"index_par_idle01", "index_par_idle02"};
    for (const std::string& table : tables) {
        Exec(db.Admin(), "CREATE TABLE " + table + " (a INT PRIMARY KEY)");
        Exec(db.Admin(), "INSERT INTO " + table + " SELECT seq FROM seq_1_to_100");
    }
    CTempDir dir;
    ASSERT_TRUE(SaveOn(1, db.Name(), "morkhal_recs.sqb")) << TakeLastError();
    auto locker = AdminConnection(db.Name());
    for (const std::string& locked : tables) {
        Exec(*locker, "LOCK TABLES " + locked + " WRITE");
        std::jthread unlock([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
            Exec(*locker, "UNLOCK TABLES");
        });
        CSessionInitCommand idle("SET SESSION wait_timeout = 1");
        EXPECT_TRUE(RestoreOn(2, db.Name())) << locked << " locked: " << TakeLastError();
    }
    for (const std::string& table : tables)
        EXPECT_EQ(QueryRows(db.Admin(), "SELECT COUNT(*) FROM " + table),
                  (std::vector<std::vector<std::string>>{{Hex("100")}}));
}

// An account that may hold one connection only gets no further ones: the
// restore runs on the one it has, and the refused connection is told once.
TEST(RestoreParallel, AccountLimitedToOneConnectionRestoresOnItsOne)
{
    CScratchDatabase db("tar_rpar_one");
    Exec(db.Admin(), "CREATE TABLE index_rpar_one01 (id INT PRIMARY KEY)");
    Exec(db.Admin(), "CREATE TABLE index_rpar_one02 (id INT PRIMARY KEY)");
    Exec(db.Admin(), "INSERT INTO index_rpar_one01 VALUES (1), (2)");
    Exec(db.Admin(), "CREATE USER IF NOT EXISTS 'tolmarin_rpar_one'@'%' WITH MAX_USER_CONNECTIONS 1");
    Exec(db.Admin(), "GRANT ALL PRIVILEGES ON `tar_rpar_one`.* TO 'tolmarin_rpar_one'@'%'");
    CTempDir dir;
    ASSERT_TRUE(BackupArchiveIndex(db.Name(), "morkhal_recs.sqb")) << TakeLastError();
    Exec(db.Admin(), "DELETE FROM index_rpar_one01");

    GetConnectionSettings().user = "tolmarin_rpar_one";
    CTraceCapture capture;
    bool ok = RestoreOn(4, db.Name());
    UseTestServer();
    std::string reason = TakeLastError();
    Exec(db.Admin(), "DROP USER 'tolmarin_rpar_one'@'%'");
    ASSERT_TRUE(ok) << reason;
    EXPECT_EQ(QueryRows(db.Admin(), "SELECT COUNT(*) FROM index_rpar_one01"), (std::vector<std::vector<std::string>>{{Hex("2")}}));
    EXPECT_EQ(capture.Text().find("no client handle"), std::string::npos) << capture.Text();
}
