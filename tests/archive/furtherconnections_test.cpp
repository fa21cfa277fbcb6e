#include "archive/common/lasterror.h"
#include "archive/common/progress.h"
#include "archive/restore/restore.h"
#include "archive/save/backup.h"
#include "archive/save/savetuning.h"
#include "db/connectionsettings.h"
#include "tests/archive/onconnections.h"
#include "tests/support/loopbacklistener.h"
#include "tests/support/settingguard.h"
#include "tests/support/tempdir.h"
#include "tests/support/testserver.h"

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// A port that takes connections and never greets them, as the server does
// with a new connection whose thread missed its wake-up. Once stopped it
// lets them all go, so that a client still waiting fails then.
class CSilentServer
{
public:
    CSilentServer()
    {
        m_fd = ListenOnLoopback(m_nPort);
        if (m_fd < 0)
            return;
        m_acceptor = std::thread([this] {
            for (int fd; (fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
                std::lock_guard lock(m_mutex);
                m_held.push_back(fd);
            }
        });
    }
    ~CSilentServer()
    {
        Stop();
        ::close(m_fd);
    }

    unsigned Port() const { return m_nPort; }

    // The connections it took, closed now.
    std::size_t Stop()
    {
        ::shutdown(m_fd, SHUT_RDWR);
        if (m_acceptor.joinable())
            m_acceptor.join();
        std::lock_guard lock(m_mutex);
        for (int fd : m_held)
            ::close(fd);
        m_nTaken += std::exchange(m_held, {}).size();
        return m_nTaken;
    }

private:
    int m_fd = -1;
    unsigned m_nPort = 0;
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::vector<int> m_held;
    std::size_t m_nTaken = 0;
};

// Sends every connection made after the first one's work has begun to the
// silent server.
class CFurtherToSilence : public CProgressSink
{
public:
    explicit CFurtherToSilence(unsigned nPort) : m_nPort(nPort) {}
    void OnSaveRowsExpected(std::int64_t) override { Redirect(); }
    void OnRestoreProgress(std::int64_t, std::int64_t, long, long) override { Redirect(); }

private:
    void Redirect() { GetConnectionSettings().port = m_nPort; }
    unsigned m_nPort;
};

}  // namespace

// A further connection of a save or a restore that the server accepts but
// never answers leaves its work to the first one soon: the others do not
// wait for it, and the outcome is the one of a single connection.
TEST(FurtherConnections, OneTheServerNeverAnswersLeavesItsWorkToTheOthers)
{
    CScratchDatabase db("tar_further");
    CSettingGuard tuning(GetSaveTuning(), SaveTuning{16 << 10, 256 << 10, 128 << 10});
    CSettingGuard connectWait(GetConnectionSettings().furtherConnectSeconds, 1u);
    Exec(db.Admin(), "CREATE TABLE index_fcon_big01 (id INT NOT NULL PRIMARY KEY, v VARCHAR(100))");
    Exec(db.Admin(), "INSERT INTO index_fcon_big01 SELECT seq, REPEAT('f', seq % 90) FROM seq_1_to_30000");
    Exec(db.Admin(), "CREATE TABLE index_fcon_sma01 (id INT NOT NULL PRIMARY KEY)");
    Exec(db.Admin(), "INSERT INTO index_fcon_sma01 SELECT seq FROM seq_1_to_500");
    Exec(db.Admin(), "ANALYZE TABLE index_fcon_big01, index_fcon_sma01");
    ASSERT_GT(RangesOf(*AdminConnection(db.Name()), "index_fcon_big01"), 2u);
    CTempDir dir;
    ASSERT_TRUE(SaveOn(1, db.Name(), "one.sqb")) << TakeLastError();
    const std::string one = ReadFileBytes("one.sqb");

    for (bool bRestore : {false, true}) {
        const char* what = bRestore ? "the restore" : "the save";
        if (bRestore) {
            WriteFileBytes("morkhal_recs.sqb", one);
            Exec(db.Admin(), "DELETE FROM index_fcon_sma01 WHERE id > 250");
        }
        CSilentServer silent;
        CFurtherToSilence sink(silent.Port());
        auto outcome = std::async(std::launch::async, [&] {
            return bRestore ? RestoreOn(3, db.Name(), &sink) : SaveOn(3, db.Name(), "morkhal_recs.sqb", &sink);
        });
        const bool bInTime = outcome.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        const std::size_t nSilenced = silent.Stop();
        const bool ok = outcome.get();
        UseTestServer();
        EXPECT_TRUE(ok) << what << ": " << TakeLastError();
        EXPECT_TRUE(bInTime) << what << " waited for a connection the server never answered";
        EXPECT_GE(nSilenced, 1u) << what << " made no further connection";
        if (bRestore)
            EXPECT_EQ(QueryRows(db.Admin(), "SELECT COUNT(*) FROM index_fcon_sma01"),
                      (std::vector<std::vector<std::string>>{{Hex("500")}}));
        else
            EXPECT_TRUE(ReadFileBytes("morkhal_recs.sqb") == one) << "the script of several connections differs";
    }
}

// A save or a restore whose server takes the connection and never answers
// gives up within the first connection's limit, with a reason, and changes
// nothing: a stopped server must not hold the window or the nightly save.
TEST(FirstConnection, OneTheServerNeverAnswersFailsTheCommandInTime)
{
    CScratchDatabase db("tar_first");
    Exec(db.Admin(), "CREATE TABLE index_fcon_frst1 (id INT NOT NULL PRIMARY KEY)");
    Exec(db.Admin(), "INSERT INTO index_fcon_frst1 SELECT seq FROM seq_1_to_100");
    CTempDir dir;
    ASSERT_TRUE(SaveOn(1, db.Name(), "morkhal_recs.sqb")) << TakeLastError();
    const std::string saved = ReadFileBytes("morkhal_recs.sqb");
    Exec(db.Admin(), "DELETE FROM index_fcon_frst1 WHERE id > 50");

    CSettingGuard connectWait(GetConnectionSettings().connectSeconds, 1u);
    for (bool bRestore : {false, true}) {
        const char* what = bRestore ? "the restore" : "the save";
        CSilentServer silent;
        GetConnectionSettings().port = silent.Port();
        auto outcome = std::async(std::launch::async, [&] {
            return bRestore ? RestoreArchiveIndex(db.Name(), "morkhal_recs.sqb", nullptr)
                            : BackupArchiveIndex(db.Name(), "morkhal_recs.sqb", nullptr, nullptr);
        });
        const bool bInTime = outcome.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        silent.Stop();
        const bool ok = outcome.get();
        UseTestServer();
        EXPECT_TRUE(bInTime) << what << " waited for a connection the server never answered";
        EXPECT_FALSE(ok) << what;
        EXPECT_FALSE(TakeLastError().empty()) << what;
    }
    EXPECT_TRUE(ReadFileBytes("morkhal_recs.sqb") == saved);
    EXPECT_EQ(QueryRows(db.Admin(), "SELECT COUNT(*) FROM index_fcon_frst1"),
              (std::vector<std::vector<std::string>>{{Hex("50")}}));
}
