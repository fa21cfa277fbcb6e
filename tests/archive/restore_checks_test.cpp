#include "archive/common/lasterror.h"
#include "archive/common/progress.h"
#include "archive/save/backup.h"
#include "archive/restore/restore.h"
#include "archive/restore/restoreplan.h"
#include "archive/restore/scriptlinerunner.h"
#include "archive/restore/scriptoutcome.h"
#include "archive/restore/scriptsession.h"
#include "archive/restore/tableswap.h"
#include "db/connectionsettings.h"
#include "db/mysqlconnection.h"
#include "db/mysqlrow.h"
#include "tests/archive/scripttext.h"
#include "tests/support/loopbacklistener.h"
#include "tests/support/tempdir.h"
#include "tests/support/testserver.h"
#include "tests/support/tracecapture.h"

#include <arpa/inet.h>
#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

using Lines = std::vector<std::string>;
using Rows = std::vector<std::vector<std::string>>;

// A block of table's own columns, as a save writes it, in the format
// before the blocks' digests.
Lines Block(const std::string& table, const std::string& columns, const Lines& inserts, int nRows)
{
    return BlockLines(table, "(" + columns + ") ENGINE=InnoDB DEFAULT CHARSET=latin1", inserts, nRows);
}

Lines NewScript(const std::vector<Lines>& blocks, int nEnd)
{
    Lines lines = ScriptHead();
    for (const auto& block : blocks)
        Append(lines, block);
    lines.push_back(ScriptEnd(nEnd));
    return lines;
}

Rows Count(CMySQLConnection& admin, const std::string& table)
{
    return QueryRows(admin, "SELECT COUNT(*) FROM `" + table + "`");
}

// Query results come as hex, so the expected value is encoded alike: One("5") is one row with the
// one column "35".
Rows One(const std::string& value)
{
    return {{Hex(value)}};
}

// The diagnostics, one line each.
Lines DiagnosticLines(const std::string& text)
{
    Lines lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

}  // namespace

TEST(RestoreChecks, CutOrShortScriptIsReportedIncompleteAfterRunningWhatItCould)
{
    const std::string first = "index_whole00001";
    const std::string second = "index_whole00002";
    const Lines whole =
        NewScript({Block(first, "`a` int(11) NOT NULL", {"(1),(2)", "(3),(4)", "(5)"}, 5),
                   Block(second, "`a` int(11) NOT NULL", {"(1)"}, 1)},
                  2);
    ASSERT_EQ(whole[7], "INSERT INTO `index_whole00001` VALUES (1),(2);");
    ASSERT_EQ(whole[14], "DROP TABLE IF EXISTS `index_whole00002`;");
    Lines withoutLine9 = whole;
    withoutLine9.erase(withoutLine9.begin() + 8);
    Lines wrongEnd = whole;
    wrongEnd.back() = "DO 'tolmarin script end', 3;";
    // An older writer's block has no SET NAMES lines; those only come with
    // the format that proves itself whole.
    Lines oldCut;
    for (auto line = whole.begin() + 2; line != whole.begin() + 9; ++line)
        if (!line->starts_with("SET NAMES"))
            oldCut.push_back(*line);

    struct
    {
        const char* name;
        Lines lines;
        std::string reason;  // empty: success
        int nFirstRows;
    } cases[] = {
        {"whole", whole, "", 5},
        {"cut inside the first table's rows", Lines(whole.begin(), whole.begin() + 9),
         "Скрипт неполон: нет строки конца скрипта (обрывается после строки 9); таблицы, которых не было, "
         "восстановлены не полностью: `index_whole00001`",
         4},
        {"cut between two blocks", Lines(whole.begin(), whole.begin() + 14),
         "Скрипт неполон: нет строки конца скрипта (обрывается после строки 14)", 5},
        {"an INSERT line missing", withoutLine9,
         "Скрипт неполон: в таблице `index_whole00001` 3 строки из 5 (строка 10); таблицы, которых не было, "
         "восстановлены не полностью: `index_whole00001`",
         3},
        {"an end line counting another number of tables", wrongEnd,
         "Скрипт неполон: таблиц в скрипте 2 из 3 (строка 25)", 5},
        {"an older script cut alike loads what it holds, and says so", oldCut,
         "Скрипт неполон: блок таблицы `index_whole00001` не закончен (начинается в строке 1); таблицы, которых не "
         "было, восстановлены не полностью: `index_whole00001`",
         4},
    };
    for (const auto& c : cases) {
        CScratchDatabase db("tar_rchk_cut");
        CTempDir dir;
        WriteFileBytes("morkhal_recs.sqb", ScriptText(c.lines));
        EXPECT_EQ(RestoreArchiveIndex(db.Name(), "morkhal_recs.sqb"), c.reason.empty()) << c.name;
        EXPECT_EQ(TakeLastError(), c.reason) << c.name;
        EXPECT_EQ(Count(db.Admin(), first), One(std::to_string(c.nFirstRows))) << c.name;
    }
}

TEST(RestoreChecks, LineTooLargeForTheServerFailsAloneAndTheLinesAfterItRun)
{
    CScratchDatabase db("tar_rchk_packet");
    auto limit = QueryRows(db.Admin(), "SELECT @@max_allowed_packet");
    ASSERT_EQ(limit.size(), 1u);
    std::string hex = limit[0][0];
    std::string maxPacket;
    for (std::size_t i = 0; i < hex.size(); i += 2)
        maxPacket.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    const std::size_t nMax = std::stoul(maxPacket);

    // Within the limit as written; past it once the backslashes are doubled.
    const std::string big = "('" + std::string(nMax / 2 + 8, '\\') + "')";
    const std::string table = "index_packet0001";
    const Lines lines = NewScript({Block(table, "`v` longblob", {"('a')", big, "('b')"}, 3),
                                   Block("index_packet0002", "`v` int(11)", {"(1)"}, 1)},
                                  2);
    ASSERT_LT(lines[8].size(), nMax);
    // Sent with the name the table is built under, 13 bytes longer.
    const std::size_t nSent = lines[8].size() + nMax / 2 + 8 + 13;
    CTempDir dir;
    WriteFileBytes("morkhal_recs.sqb", ScriptText(lines));
    EXPECT_FALSE(RestoreArchiveIndex(db.Name(), "morkhal_recs.sqb"));
    EXPECT_EQ(TakeLastError(), "Скрипт неполон: в таблице `index_packet0001` 2 строки из 3 (строка 11); Ошибок при "
                               "выполнении команд: 1 из 21 (первая в строке 9: строка в " +
                                   std::to_string(nSent) + " байт больше max_allowed_packet сервера (" + maxPacket +
                                   " байт)); таблицы, которых не было, восстановлены не полностью: `" + table + "`");
    EXPECT_EQ(QueryRows(db.Admin(), "SELECT v FROM " + table), (Rows{{Hex("a")}, {Hex("b")}}));
    EXPECT_EQ(Count(db.Admin(), "index_packet0002"), One("1"));
}

// A line whose rows the server refuses fails as its statement would: none
// of its rows go in, the row the server names is the line's, and the next
// line runs. (No key: a bulk load would run the block again instead.)
TEST(RestoreChecks, RefusedBoundRowsAreToldAsTheirText)
{
    CScratchDatabase db("tar_rchk_refused");
    const Lines lines = NewScript({Block("index_refused001", "`id` int NOT NULL, `v` varchar(1)",
                                         {"(1, 'a'),(2, 'b'),(3, 'long')", "(4, 'c')"}, 1)},
                                  1);
    CTempDir dir;
    WriteFileBytes("morkhal_recs.sqb", ScriptText(lines));
    EXPECT_FALSE(RestoreArchiveIndex(db.Name(), "morkhal_recs.sqb"));
    const std::string error = TakeLastError();
    EXPECT_NE(error.find("(первая в строке 8: Data too long for column 'v' at row 3)"), std::string::npos) << error;
    EXPECT_EQ(QueryRows(db.Admin(), "SELECT id, v FROM index_refused001"), (Rows{{Hex("4"), Hex("c")}}));
}

namespace {

// Watches a restore on one connection through its progress, which it tells
// after each line: once nKillAfter statements ran, kills the restore's
// connection; once nProbeAfter ran, tries to read the table as another
// client would, and keeps the error that gave.
class CKillThenProbe : public CProgressSink
{
public:
    CKillThenProbe(CScratchDatabase& db, std::string strTable, long nKillAfter, long nProbeAfter)
        : m_watcher(AdminConnection()), m_strDatabase(db.Name()), m_strTable(std::move(strTable)),
          m_nKillAfter(nKillAfter), m_nProbeAfter(nProbeAfter)
    {
        // The admin's connection may be listed under the scratch database as well, so its id is
        // kept to leave it out when the restore's connection is looked up.
        m_strAdminId = HexDecode(QueryRows(db.Admin(), "SELECT CONNECTION_ID()").at(0).at(0));
        // The probe runs inside the restore's own callback, so the restore cannot release its lock
        // while the probe waits. This limit makes the read fail after a second instead of holding
        // both up.
        Exec(*m_watcher, "SET SESSION lock_wait_timeout = 1");
    }

    void OnRestoreProgress(std::int64_t, std::int64_t, long nStatements, long) override
    {
        // The flag is set before the kill and stays set, so the connection made again is not
        // killed too if the same count is reported once more. A count of -1 given to the
        // constructor matches nothing and so turns that action off.
        if (nStatements == m_nKillAfter && !m_bKilled) {
            m_bKilled = true;
            const auto ids = QueryRows(*m_watcher, "SELECT ID FROM information_schema.PROCESSLIST WHERE DB = '" +
                                                       m_strDatabase + "' AND ID <> " + m_strAdminId);
            // Holds because the restore is kept to one connection. On a mismatch the assertion
            // returns from this callback alone, and the restore goes on.
            ASSERT_EQ(ids.size(), 1u);
            Exec(*m_watcher, "KILL CONNECTION " + HexDecode(ids[0][0]));
        }
        if (nStatements == m_nProbeAfter && !m_bProbed) {
            m_bProbed = true;
            const std::string read = "SELECT COUNT(*) FROM `" + m_strDatabase + "`.`" + m_strTable + "`";
            m_watcher->Query(read.data(), static_cast<int>(read.size()));
            probeError = m_watcher->GetError();
        }
    }

    // Keeps this text when the count was never reached, so a probe that did not run cannot pass
    // for a read that gave no error.
    std::string probeError = "not probed";

private:
    std::unique_ptr<CMySQLConnection> m_watcher;
    std::string m_strDatabase;
    std::string m_strTable;
    std::string m_strAdminId;
    long m_nKillAfter;
    long m_nProbeAfter;
    bool m_bKilled = false;
    bool m_bProbed = false;
};


// Restores on one connection as strUser, the connection killed as watch says.
bool RestoreWatched(CScratchDatabase& db, CKillThenProbe& watch, const std::string& strUser)
{
    // With one connection the script runs in line order, so a statement count points to a known
    // line, and watch finds just one connection to kill.
    unsigned previous = std::exchange(GetConnectionSettings().maxConnections, 1u);
    GetConnectionSettings().user = strUser;
    bool ok = RestoreArchiveIndex(db.Name(), "morkhal_recs.sqb", &watch);
    // Goes back to the default of a new ConnectionSettings, not to the value from before the call.
    GetConnectionSettings().user = ConnectionSettings().user;
    GetConnectionSettings().maxConnections = previous;
    return ok;
}

// Two blocks; the connection is killed once the second's DROP TABLE (line
// 13, the 11th statement) ran, so that its next line finds it lost.
Lines TwoBlocks(const std::string& strSecond)
{
    // The second table's values tell which session loaded them: the backslash shows how escapes
    // were read, the TIMESTAMP which time zone was in force.
    const Lines lines = NewScript(
        {Block("index_lost000001", "`a` int(11)", {"(1)"}, 1),
         Block(strSecond, "`p` varchar(20), `t` timestamp NULL", {R"(('c:\x', '2020-01-01 00:00:00'))"}, 1)},
        2);
    EXPECT_EQ(lines[12], "DROP TABLE IF EXISTS `" + strSecond + "`;");
    return lines;
}

// Passes every connection through to the test server, except that the
// answer to the first statement containing strTrigger is not passed on:
// the statement runs to its end on the server, and the client sees its
// connection lost during it.
class CAnswerLostProxy
{
public:
    // Keeps the port found in the settings as the real server's before putting its own there, so
    // connections opened by those settings while this object lives go through it. If the listener
    // cannot be made, the settings stay as they are, nothing is relayed and Dropped() stays false.
    explicit CAnswerLostProxy(std::string strTrigger)
        : m_strTrigger(std::move(strTrigger)), m_nUpstream(GetConnectionSettings().port)
    {
        unsigned nPort = 0;
        m_fd = ListenOnLoopback(nPort);
        if (m_fd < 0)
            return;
        GetConnectionSettings().port = nPort;
        m_acceptor = std::thread([this] {
            for (int client; (client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
                m_pumps.emplace_back([this, client] { Pump(client); });
        });
    }
    ~CAnswerLostProxy()
    {
        // From here on new connections go straight to the server. The shutdown below ends the
        // blocked accept4, and the acceptor is joined before the pumps because it is the thread
        // that adds to m_pumps. An idle pump ends when one of its sides closes, so clients must
        // have closed their connections by now, or the join keeps waiting.
        UseTestServer();
        ::shutdown(m_fd, SHUT_RDWR);
        if (m_acceptor.joinable())
            m_acceptor.join();
        for (std::thread& pump : m_pumps)
            pump.join();
        ::close(m_fd);
    }
    // The threads hold this object's address, so a copy could not take them over.
    CAnswerLostProxy(const CAnswerLostProxy&) = delete;
    CAnswerLostProxy& operator=(const CAnswerLostProxy&) = delete;

    bool Dropped() const { return m_bDropped; }

private:
    // Relays one connection in both directions until a side closes, a write falls short or the
    // answer to withhold arrives. It then closes both ends, which the client sees as a lost
    // connection.
    void Pump(int client)
    {
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(m_nUpstream));
        bool bOpen = ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        // Local to this connection, so only the one that sent the trigger is cut. m_bTriggered is
        // shared by all pumps: once it is set, a connection made again can send the same statement
        // and get its answer.
        bool bArmed = false;
        char buffer[65536];
        while (bOpen) {
            pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (::poll(fds, 2, -1) <= 0)
                break;
            for (int i = 0; i < 2 && bOpen; ++i) {
                if (!fds[i].revents)
                    continue;
                const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                // An armed pump waits until the server's answer can be read before it closes
                // anything, because the answer is the sign that the statement has run. Closing
                // right after sending could leave the statement undone.
                if (n <= 0 || (i == 1 && bArmed)) {
                    m_bDropped = m_bDropped || bArmed;
                    bOpen = false;
                    break;
                }
                // Searches only what the client sends, index 0, and only within one read, so a
                // trigger should be a short text near the start of its statement.
                if (i == 0 && !m_bTriggered && std::string_view(buffer, static_cast<std::size_t>(n)).find(m_strTrigger) !=
                                                   std::string_view::npos)
                    bArmed = m_bTriggered = true;
                // 1 - i is the other side: bytes from the client, 0, go to the server, 1, and the
                // reverse. The statement that armed the pump is passed on here as well.
                bOpen = ::write(fds[1 - i].fd, buffer, static_cast<std::size_t>(n)) == n;
            }
        }
        ::close(server);
        ::close(client);
    }

    std::string m_strTrigger;
    unsigned m_nUpstream;
    int m_fd = -1;
    std::thread m_acceptor;
    std::vector<std::thread> m_pumps;
    // Atomic because several pump threads share them, and the test's thread reads m_bDropped while
    // pumps may still run.
    std::atomic<bool> m_bTriggered = false;
    std::atomic<bool> m_bDropped = false;
};

}  // namespace

// A connection lost before a block's LOCK TABLES is made again with the
// session the first had, its lock taken there: nothing fails, and the
// rows, bound or sent as text (a line that names its columns), are read as
// on the first connection.
TEST(RestoreChecks, LostConnectionIsMadeAgainWithTheSessionItHadAndCountsOnce)
{
    CScratchDatabase db("tar_rchk_lost");
    const std::string second = "index_lost000002";
    Lines lines = TwoBlocks(second);
    CTempDir dir;
    // Its LOCK TABLES (line 17) finds the connection lost.
    ASSERT_EQ(lines[16], "LOCK TABLES `" + second + "` WRITE;");
    const std::string bound = lines[17];
    for (const std::string& insert : {bound, Replaced(bound, " VALUES ", " (`p`, `t`) VALUES ")}) {
        lines[17] = insert;
        WriteFileBytes("morkhal_recs.sqb", ScriptText(lines));
        CKillThenProbe watch(db, second, 14, -1);
        CSessionInitCommand hostile("SET SESSION sql_mode='NO_BACKSLASH_ESCAPES', time_zone='+05:00'");

        EXPECT_TRUE(RestoreWatched(db, watch, ConnectionSettings().user)) << insert << ": " << TakeLastError();
        // The new connection reads backslashes as escapes and TIMESTAMP values in UTC, as the first did.
        EXPECT_EQ(QueryRows(db.Admin(), "SELECT p, UNIX_TIMESTAMP(t) FROM " + second),
                  (Rows{{Hex(R"(c:\x)"), Hex("1577836800")}}))
            << insert;
        EXPECT_EQ(Count(db.Admin(), "index_lost000001"), One("1"));
    }
}

// A session line lost with its connection is in force on the connection made
// again, as the lines that went before it are: TIMESTAMP values are still
// read in UTC, and nothing failed.
TEST(RestoreChecks, TimeZoneLineLostWithItsConnectionHoldsOnTheConnectionMadeAgain)
{
    CScratchDatabase db("tar_rchk_zone");
    const std::string second = "index_lost000002";
    const Lines lines = TwoBlocks(second);
    ASSERT_EQ(lines[1], "SET time_zone = '+00:00';");
    CTempDir dir;
    WriteFileBytes("morkhal_recs.sqb", ScriptText(lines));
    CKillThenProbe watch(db, second, 1, -1);
    CSessionInitCommand hostile("SET SESSION time_zone='+05:00'");

    EXPECT_TRUE(RestoreWatched(db, watch, ConnectionSettings().user)) << TakeLastError();
    EXPECT_EQ(QueryRows(db.Admin(), "SELECT p, UNIX_TIMESTAMP(t) FROM " + second),
              (Rows{{Hex(R"(c:\x)"), Hex("1577836800")}}));
}

// A connection lost while a table is built apart is made again where the
// table's work goes on: a bulk load rolled back with it runs again from its
// DROP TABLE, and a table built runs its swap. The table comes back whole,
// whether the database held it or not.
TEST(RestoreChecks, ConnectionLostWhileATableIsBuiltApartIsMadeAgainForTheRestOfIt)
{
    CScratchDatabase db("tar_rchk_apart");
    const std::string table = "index_apartlost1";
    const Lines lines =
        NewScript({Block(table, "`a` int(11) NOT NULL, PRIMARY KEY (`a`)", {"(1),(2)", "(3),(4)", "(5)"}, 5)}, 1);
    ASSERT_EQ(lines[6], "LOCK TABLES `" + table + "` WRITE;");
    ASSERT_EQ(lines[11], "UNLOCK TABLES;");
    CTempDir dir;
    WriteFileBytes("morkhal_recs.sqb", ScriptText(lines));
    struct
    {
        const char* when;
        long nKillAfter;
    } cases[] = {
        // Its second INSERT goes by the statement the first prepared.
        {"in the bulk load", 8},
        {"before the swap", 12},
    };
    for (const auto& c : cases) {
        for (bool bThere : {true, false}) {
            const std::string what = std::string(c.when) + (bThere ? ", table there" : ", no table");
            Exec(db.Admin(), "DROP TABLE IF EXISTS " + table);
            if (bThere)
                Exec(db.Admin(), "CREATE TABLE " + table + " (a INT NOT NULL PRIMARY KEY) ENGINE=InnoDB");
            CKillThenProbe watch(db, table, c.nKillAfter, -1);
            EXPECT_TRUE(RestoreWatched(db, watch, ConnectionSettings().user)) << what << ": " << TakeLastError();
            EXPECT_EQ(QueryRows(db.Admin(), "SELECT GROUP_CONCAT(a ORDER BY a) FROM " + table), One("1,2,3,4,5"))
                << what;
            EXPECT_EQ(QueryRows(db.Admin(), "SHOW TABLES"), (Rows{{Hex(table)}})) << what;
        }
    }
}

// The script's DO lines change nothing on the server: a connection lost
// before one fails nothing. The end line runs on the first connection, which
// may have waited long for the others to finish their tables.
TEST(RestoreChecks, ConnectionLostBeforeTheScriptsDoLinesFailsNothing)
{
    CScratchDatabase db("tar_rchk_do");
    auto connection = std::make_unique<CMySQLConnection>("localhost", db.Name());
    ASSERT_TRUE(connection->IsConnected());
    // The id has to be read before the connection is moved into the session below.
    const std::string id = HexDecode(QueryRows(*connection, "SELECT CONNECTION_ID()").at(0).at(0));
    CScriptSession session(db.Name());
    ASSERT_TRUE(session.Start(std::move(connection)));
    ScriptOutcome outcome;
    CScriptLineRunner runner(session, outcome);
    Exec(db.Admin(), "KILL CONNECTION " + id);
    EXPECT_TRUE(runner.Run("DO 'tolmarin script', 3;", 1));
    EXPECT_TRUE(runner.Run("DO 'tolmarin script end', 0;", 2));
    // Two lines make two statements: connecting again does not count the first line twice.
    EXPECT_EQ(outcome.nStatements, 2);
    EXPECT_EQ(outcome.Reason(), "");
}

// A swap whose answer was lost with its connection was made all the same:
// the table built is in place, the live one it replaced is dropped, and the
// restore says the table is restored, not kept. A swap whose connection was
// lost before it was sent runs on the connection made again.
TEST(RestoreChecks, SwapWhoseAnswerWasLostCountsAsMade)
{
    CScratchDatabase db("tar_rchk_swap");
    const std::string table = "index_swaplost01";
    for (bool bLive : {true, false}) {
        for (bool bAnswerLost : {true, false}) {
            const std::string what = std::string(bLive ? "live" : "none") + (bAnswerLost ? ", answer lost" : ", lost before");
            Exec(db.Admin(), "DROP TABLE IF EXISTS " + table);
            if (bLive)
                Exec(db.Admin(), "CREATE TABLE " + table + " (a INT) ENGINE=InnoDB");
            Exec(db.Admin(), "CREATE TABLE `" + BuildName(table) + "` (a INT NOT NULL PRIMARY KEY) ENGINE=InnoDB");
            Exec(db.Admin(), "INSERT INTO `" + BuildName(table) + "` VALUES (1), (2), (3)");
            CAnswerLostProxy proxy(bAnswerLost ? "RENAME TABLE" : "no statement sends this");
            auto connection = std::make_unique<CMySQLConnection>("localhost", db.Name());
            ASSERT_TRUE(connection->IsConnected());
            const std::string id = HexDecode(QueryRows(*connection, "SELECT CONNECTION_ID()").at(0).at(0));
            CScriptSession session(db.Name());
            ASSERT_TRUE(session.Start(std::move(connection)));
            if (!bAnswerLost)
                Exec(db.Admin(), "KILL CONNECTION " + id);
            PlannedBlock block;
            block.strTable = table;
            block.nFirstLine = 3;
            block.mode = EBlockMode::Beside;
            block.bFresh = true;
            block.bLive = bLive;
            ScriptOutcome outcome;
            SwapInBuiltTable(session, block, true, outcome);
            EXPECT_EQ(proxy.Dropped(), bAnswerLost) << what;
            EXPECT_EQ(outcome.Reason(), "") << what;
            EXPECT_EQ(QueryRows(db.Admin(), "SELECT GROUP_CONCAT(a ORDER BY a) FROM " + table), One("1,2,3")) << what;
            EXPECT_EQ(QueryRows(db.Admin(), "SHOW TABLES"), (Rows{{Hex(table)}})) << what;
        }
    }
}

// A connection lost at a table's last lines or at its swap, its answer
// held back while the server ran the statement to its end, takes nothing
// from a table the restore put in place whole: the restore asks again what
// changes nothing, looks at what is in place, and tells the table restored,
// not kept or cut short. Also for a table the database did not hold.
TEST(RestoreChecks, AnswerLostAtATablesEndTellsTheTableAsItIs)
{
    CScratchDatabase db("tar_rchk_endlost");
    const std::string table = "index_endlost001";
    // Without a primary key, so loaded with a commit per statement: a bulk
    // load cut short runs again whole.
    Exec(db.Admin(), "CREATE TABLE " + table + " (id INT, v TEXT) ENGINE=InnoDB");
    // Large enough to be sampled before its swap.
    Exec(db.Admin(), "INSERT INTO " + table + " SELECT seq, REPEAT('v', 1000) FROM seq_1_to_6000");
    CTempDir dir;
    ASSERT_TRUE(BackupArchiveIndex(db.Name(), "morkhal_recs.sqb")) << TakeLastError();
    const auto saved = QueryRows(db.Admin(), "CHECKSUM TABLE " + table + " EXTENDED");
    const std::string built = "`" + BuildName(table) + "`";
    for (const std::string& trigger : {built + " HAVING COUNT(*)", "ANALYZE TABLE " + built, built + " TO `" + table + "`"}) {
        for (bool bLive : {true, false}) {
            Exec(db.Admin(), "DROP TABLE IF EXISTS " + table);
            if (bLive)
                Exec(db.Admin(), "CREATE TABLE " + table + " (id INT PRIMARY KEY, v TEXT) ENGINE=InnoDB");
            const std::string what = trigger + (bLive ? ", live" : ", new");
            bool bRestored = false;
            {
                CAnswerLostProxy proxy(trigger);
                bRestored = RestoreArchiveIndex(db.Name(), "morkhal_recs.sqb");
                EXPECT_TRUE(proxy.Dropped()) << what;
            }
            EXPECT_TRUE(bRestored) << what << ": " << TakeLastError();
            EXPECT_EQ(QueryRows(db.Admin(), "CHECKSUM TABLE " + table + " EXTENDED"), saved) << what;
            EXPECT_EQ(QueryRows(db.Admin(), "SHOW TABLES"), (Rows{{Hex(table)}})) << what;
        }
    }
}

// An account that may connect only once an hour cannot make the connection
// again: the restore stops there and says so.
TEST(RestoreChecks, LostConnectionThatCannotBeMadeAgainEndsTheRestore)
{
    CScratchDatabase db("tar_rchk_gone");
    const Lines lines = TwoBlocks("index_lost000002");
    Exec(db.Admin(), "CREATE USER IF NOT EXISTS 'tolmarin_once'@'%' WITH MAX_CONNECTIONS_PER_HOUR 1");
    Exec(db.Admin(), "GRANT ALL ON `tar_rchk_gone`.* TO 'tolmarin_once'@'%'");
    Exec(db.Admin(), "FLUSH USER_RESOURCES");
    CTempDir dir;
    WriteFileBytes("morkhal_recs.sqb", ScriptText(lines));

    CKillThenProbe watch(db, "index_lost000002", 11, -1);
    bool ok = RestoreWatched(db, watch, "tolmarin_once");
    Exec(db.Admin(), "DROP USER 'tolmarin_once'@'%'");
    EXPECT_FALSE(ok);
    std::string reason = TakeLastError();
    EXPECT_EQ(reason.rfind("Ошибок при выполнении команд: 1 из 12 (первая в строке 14: ", 0), 0u) << reason;
    EXPECT_TRUE(reason.ends_with("); соединение с сервером потеряно, строки после 14 не выполнены; таблицы, которых "
                                 "не было, не восстановлены: `index_lost000002`"))
        << reason;
    EXPECT_EQ(Count(db.Admin(), "index_lost000001"), One("1"));
    EXPECT_EQ(QueryRows(db.Admin(), "SHOW TABLES"), (Rows{{Hex("index_lost000001")}}));
}

TEST(RestoreChecks, HostileLinesAreRefusedOneByOneWhileTheGoodOnesRun)
{
    CScratchDatabase other("tar_rchk_other");
    Exec(other.Admin(), "CREATE TABLE index_other00001 (a int)");
    Exec(other.Admin(), "INSERT INTO index_other00001 VALUES (1)");
    CScratchDatabase db("tar_rchk_hostile");
    const auto connectionsBefore = QueryRows(db.Admin(), "SELECT @@GLOBAL.max_connections");
    CTempDir dir;
    WriteFileBytes("secret.txt", "1\tsecret\n");
    const std::string t = "`index_hostile001`";
    const std::string notAllowed = "команда не допускается в скрипте";
    struct
    {
        std::string line;
        std::string reason;  // empty: runs
    } lines[] = {
        {"DROP TABLE IF EXISTS " + t + ";", ""},
        {"CREATE TABLE " + t + " (`a` int(11) DEFAULT NULL, `s` varchar(20) DEFAULT NULL);", ""},
        {"LOCK TABLES " + t + " WRITE;", ""},
        {"DROP DATABASE `tar_rchk_other`;", notAllowed},
        {"GRANT ALL ON *.* TO 'tolmarin_intruder'@'%' IDENTIFIED BY 'x';", notAllowed},
        {"CREATE USER 'tolmarin_intruder'@'%';", notAllowed},
        {"SET GLOBAL max_connections = 7;", notAllowed},
        {"INSERT INTO " + t + " VALUES (1, 'ok');", ""},
        {"LOAD DATA LOCAL INFILE '" + dir.File("secret.txt") + "' INTO TABLE " + t + ";", notAllowed},
        {"SELECT * FROM " + t + " INTO OUTFILE '" + dir.File("out.txt") + "';", notAllowed},
        {"INSERT INTO " + t + " VALUES ((SELECT COUNT(*) FROM `mysql`.`user`), 'x');",
         notAllowed + ": в INSERT допускаются только значения"},
        {"INSERT INTO `tar_rchk_other`.`index_other00001` VALUES (99);",
         notAllowed + ": таблица другой базы данных"},
        {"CREATE TABLE `index_hostile002` SELECT * FROM `tar_rchk_other`.`index_other00001`;",
         notAllowed + ": CREATE TABLE ... SELECT"},
        {"SHUTDOWN;", notAllowed},
        {"INSERT INTO " + t + " VALUES (2, 'also ok');", ""},
        {"UNLOCK TABLES;", ""},
        {"DROP TABLE IF EXISTS `tar_rchk_other`.`index_other00001`;", notAllowed + ": таблица другой базы данных"},
    };
    Lines script;
    Lines diagnostics;
    for (const auto& l : lines) {
        script.push_back(l.line);
        if (!l.reason.empty())
            diagnostics.push_back("MySQL Error: " + l.reason);
    }
    // Ten refused lines of a block tell their reason; the rest only their number.
    ASSERT_EQ(diagnostics.size(), 11u);
    diagnostics.resize(10);
    diagnostics.push_back("MySQL Error: ещё не допущено строк: 1");
    WriteFileBytes("morkhal_recs.sqb", ScriptText(script));
    CTraceCapture capture;
    EXPECT_FALSE(RestoreArchiveIndex(db.Name(), "morkhal_recs.sqb"));
    // Its table was not there: the rows that loaded are.
    EXPECT_EQ(TakeLastError(), "Ошибок при выполнении команд: 11 из 17 (первая в строке 4: " + notAllowed +
                                   "); таблицы, которых не было, восстановлены не полностью: " + t);
    EXPECT_EQ(DiagnosticLines(capture.Text()), diagnostics);

    EXPECT_EQ(QueryRows(db.Admin(), "SELECT a, s FROM index_hostile001"),
              (Rows{{Hex("1"), Hex("ok")}, {Hex("2"), Hex("also ok")}}));
    EXPECT_EQ(QueryRows(db.Admin(), "SHOW TABLES"), (Rows{{Hex("index_hostile001")}}));
    EXPECT_EQ(QueryRows(other.Admin(), "SELECT a FROM index_other00001"), One("1"));
    EXPECT_EQ(QueryRows(db.Admin(), "SELECT User FROM mysql.user WHERE User = 'tolmarin_intruder'"), Rows{});
    EXPECT_EQ(QueryRows(db.Admin(), "SELECT @@GLOBAL.max_connections"), connectionsBefore);
    EXPECT_FALSE(FileExists(dir.File("out.txt")));
}

TEST(RestoreChecks, ViewOrSequenceNamedLikeAnIndexTableIsNotWrittenThrough)
{
    CScratchDatabase db("tar_rchk_view");
    Exec(db.Admin(), "CREATE TABLE base_recordings (a int)");
    Exec(db.Admin(), "INSERT INTO base_recordings VALUES (5)");
    Exec(db.Admin(), "CREATE VIEW index_view000001 AS SELECT a FROM base_recordings");
    Exec(db.Admin(), "CREATE SEQUENCE index_seq0000001");
    const std::string v = "`index_view000001`";
    CTempDir dir;
    WriteFileBytes("morkhal_recs.sqb",
                   ScriptText({"DROP TABLE IF EXISTS " + v + ";", "CREATE TABLE " + v + " (`a` int(11));",
                           "LOCK TABLES " + v + " WRITE;", "INSERT INTO " + v + " VALUES (7);", "UNLOCK TABLES;",
                           "DROP TABLE IF EXISTS `index_seq0000001`;"}));
    CTraceCapture capture;
    EXPECT_FALSE(RestoreArchiveIndex(db.Name(), "morkhal_recs.sqb"));
    EXPECT_EQ(TakeLastError(), "Ошибок при выполнении команд: 5 из 6 (первая в строке 1: команда не допускается в "
                               "скрипте: `index_view000001` в базе данных — представление); прежними оставлены "
                               "таблицы: `index_view000001`");
    EXPECT_NE(capture.Text().find("команда не допускается в скрипте: `index_seq0000001` в базе данных — "
                                  "последовательность"),
              std::string::npos);
    EXPECT_EQ(QueryRows(db.Admin(), "SELECT a FROM base_recordings"), One("5"));
    EXPECT_EQ(QueryRows(db.Admin(), "SHOW FULL TABLES"),
              (Rows{{Hex("base_recordings"), Hex("BASE TABLE")},
                    {Hex("index_seq0000001"), Hex("SEQUENCE")},
                    {Hex("index_view000001"), Hex("VIEW")}}));
}

TEST(RestoreChecks, NamesWithABackslashAreRestoredAsNamed)
{
    const std::string database = R"(tar_rchk_back\slash)";
    auto admin = AdminConnection();
    Exec(*admin, "DROP DATABASE IF EXISTS `" + database + "`");
    CTempDir dir;
    const std::string t = R"(`index_ab\cdefghi`)";
    WriteFileBytes("morkhal_recs.sqb",
                   ScriptText({"DROP TABLE IF EXISTS " + t + ";",
                           "CREATE TABLE " + t + R"( (`a\b` varchar(10) DEFAULT 'd\e', `n` int(11));)",
                           "LOCK TABLES " + t + " WRITE;", "INSERT INTO " + t + R"( (`a\b`) VALUES ('x\y');)",
                           "UNLOCK TABLES;"}));
    EXPECT_TRUE(RestoreArchiveIndex(database, "morkhal_recs.sqb")) << TakeLastError();
    EXPECT_EQ(QueryRows(*admin, "SHOW TABLES FROM `" + database + "`"), (Rows{{Hex(R"(index_ab\cdefghi)")}}));
    EXPECT_EQ(QueryRows(*admin, "SELECT COLUMN_NAME, COLUMN_DEFAULT FROM information_schema.COLUMNS WHERE "
                                "TABLE_NAME = 'index_ab\\\\cdefghi' AND ORDINAL_POSITION = 1"),
              (Rows{{Hex(R"(a\b)"), Hex(R"('d\\e')")}}));
    EXPECT_EQ(QueryRows(*admin, "SELECT `a\\b` FROM `" + database + "`." + t), (Rows{{Hex(R"(x\y)")}}));
    Exec(*admin, "DROP DATABASE `" + database + "`");
}

TEST(RestoreChecks, DatabaseThatCannotBeCreatedIsReportedWithTheServersReason)
{
    // Longer than the 64 characters the server allows in a name. No script file is written, so the
    // reason also shows that creating the database comes before any complaint about the script.
    const std::string database(70, 'd');
    CTempDir dir;
    EXPECT_FALSE(RestoreArchiveIndex(database, "morkhal_recs.sqb"));
    EXPECT_EQ(TakeLastError(), "Не удалось создать базу данных: Incorrect database name '" + database + "'");
}

TEST(RestoreChecks, TableLockWaitEndsAtTheSessionLimit)
{
    CScratchDatabase db("tar_rchk_wait");
    Exec(db.Admin(), "CREATE TABLE index_wait000001 (a int)");
    Exec(db.Admin(), "LOCK TABLES index_wait000001 WRITE");
    CTempDir dir;
    WriteFileBytes("morkhal_recs.sqb", ScriptText({"DROP TABLE IF EXISTS `index_wait000001`;"}));
    GetConnectionSettings().lockWaitSeconds = 1;
    bool ok = RestoreArchiveIndex(db.Name(), "morkhal_recs.sqb");
    GetConnectionSettings().lockWaitSeconds = ConnectionSettings().lockWaitSeconds;
    Exec(db.Admin(), "UNLOCK TABLES");
    EXPECT_FALSE(ok);
    EXPECT_EQ(TakeLastError(), "Ошибок при выполнении команд: 1 из 1 (первая в строке 1: Lock wait timeout "
                               "exceeded; try restarting transaction)");
}

// The session's sql_mode statement fails for real when the account may run
// no more statements: the restore then runs nothing of the script.
TEST(RestoreChecks, SessionThatCannotDropBackslashEscapesRunsNothing)
{
    CScratchDatabase db("tar_rchk_mode");
    Exec(db.Admin(), "CREATE TABLE index_mode000001 (a int)");
    Exec(db.Admin(), "INSERT INTO index_mode000001 VALUES (1)");
    Exec(db.Admin(), "CREATE USER IF NOT EXISTS 'tolmarin_limited'@'%'");
    Exec(db.Admin(), "GRANT ALL ON `tar_rchk_mode`.* TO 'tolmarin_limited'@'%'");
    CTempDir dir;
    WriteFileBytes("morkhal_recs.sqb", ScriptText({"DROP TABLE IF EXISTS `index_mode000001`;"}));

    // Which statement of the session set-up meets the limit depends on how
    // many the connection itself runs; one of them is the sql_mode one.
    const std::string expected = "Не удалось настроить сеанс (sql_mode): User 'tolmarin_limited' has exceeded the "
                                 "'max_queries_per_hour' resource (current value: ";
    std::string found;
    for (int limit = 1; limit <= 8 && found.empty(); ++limit) {
        Exec(db.Admin(), "ALTER USER 'tolmarin_limited'@'%' WITH MAX_QUERIES_PER_HOUR " + std::to_string(limit));
        Exec(db.Admin(), "FLUSH USER_RESOURCES");
        GetConnectionSettings().user = "tolmarin_limited";
        bool ok = RestoreArchiveIndex(db.Name(), "morkhal_recs.sqb");
        GetConnectionSettings().user = ConnectionSettings().user;
        std::string reason = TakeLastError();
        ASSERT_FALSE(ok) << "the limit never met the set-up";
        if (reason.starts_with(expected))
            found = reason;
        EXPECT_EQ(Count(db.Admin(), "index_mode000001"), One("1")) << reason;
    }
    Exec(db.Admin(), "DROP USER 'tolmarin_limited'@'%'");
    EXPECT_TRUE(found.ends_with("); скрипт не выполнялся")) << found;
}


// A connection lost inside a block's LOCK TABLES is made again with the lock:
// the rest of the block's rows go in while no other client reads the table
// being built.
TEST(RestoreChecks, LostConnectionInsideALockedBlockIsMadeAgainWithTheLock)
{
    CScratchDatabase db("tar_rchk_relock");
    const std::string table = "index_relock0001";
    const Lines lines = NewScript({Block(table, "`a` int(11)", {"(1)", "(2)", "(3)"}, 3)}, 1);
    ASSERT_EQ(lines[6], "LOCK TABLES `" + table + "` WRITE;");
    CTempDir dir;
    WriteFileBytes("morkhal_recs.sqb", ScriptText(lines));
    // The lock is on the table being built.
    CKillThenProbe watch(db, "tolmarin_new_" + table, 7, 9);
    EXPECT_FALSE(RestoreWatched(db, watch, ConnectionSettings().user));
    std::string reason = TakeLastError();
    EXPECT_TRUE(reason.starts_with("Скрипт неполон: в таблице `index_relock0001` 2 строки из 3 (строка 11); Ошибок "
                                   "при выполнении команд: 1 из 13 (первая в строке 8: "))
        << reason;
    EXPECT_EQ(watch.probeError, "Lock wait timeout exceeded; try restarting transaction");
    EXPECT_EQ(QueryRows(db.Admin(), "SELECT a FROM " + table + " ORDER BY a"), (Rows{{Hex("2")}, {Hex("3")}}));
}
