/*
 * Saves a scratch database to zstd scripts, restores them and compares the tables with the state
 * Take() recorded earlier. Two tests work on damaged data: one edits a finished script at a spot
 * found through the frame list, which ties a frame's place in the file to its place in the plain
 * text; the other changes a byte from the g_beforeReadBack hook, in the middle of a save.
 * TakeLastError() is read right after the call whose reason is wanted.
 */
#include "archive/common/lasterror.h"
#include "archive/restore/restoreplan.h"
#include "archive/save/readbackscript.h"
#include "archive/save/savepolicy.h"
#include "platform/textinputfile.h"
#include "platform/uniquefd.h"
#include "tests/archive/onconnections.h"
#include "tests/support/settingguard.h"
#include "tests/support/tempdir.h"
#include "tests/support/testserver.h"
#include "tests/support/zstdbytes.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <unistd.h>
#include <vector>

namespace {

using State = std::vector<std::vector<std::vector<std::string>>>;

// Three tables, the last large enough for several frames and for pieces on
// several connections.
class CompressedScript : public ::testing::Test
{
protected:
    // Each table with the columns its rows are compared by.
    const std::vector<std::pair<std::string, std::string>> m_tables = {
        {"index_zst_asma01", "a, t"}, {"index_zst_bsma02", "id, HEX(b)"}, {"index_zst_zbig01", "id, path, n"}};

    // gtest builds the fixture anew for each test, so tables dropped or cut down in one test are
    // whole in the next.
    CompressedScript() : m_db("tar_zst")
    {
        Exec(m_db.Admin(), "CREATE TABLE index_zst_asma01 (a INT, t TEXT)");
        // Four backslashes here are two in the SQL and one in the stored text. The rows also keep
        // NULL and the empty string apart.
        Exec(m_db.Admin(), "INSERT INTO index_zst_asma01 VALUES (1, 'Ёж\\\\'), (NULL, ''), (3, NULL)");
        Exec(m_db.Admin(), "CREATE TABLE index_zst_bsma02 (id INT NOT NULL PRIMARY KEY, b BLOB)");
        // The lengths run from empty up: seq 40 repeats its digits 0 times, while seq 256 gives
        // sixteen zero digits, which are eight zero bytes.
        Exec(m_db.Admin(), "INSERT INTO index_zst_bsma02 SELECT seq, UNHEX(REPEAT(HEX(seq % 256), seq % 40)) "
                           "FROM seq_1_to_300");
        Exec(m_db.Admin(), "CREATE TABLE index_zst_zbig01 (id BIGINT NOT NULL PRIMARY KEY, path VARCHAR(200), "
                           "n BIGINT)");
        Exec(m_db.Admin(), "INSERT INTO index_zst_zbig01 SELECT seq, CONCAT(REPEAT('c:\\\\rec\\\\', seq % 9), "
                           "'Камера ', seq, '''x'), seq * 7919 FROM seq_1_to_60000");
        Exec(m_db.Admin(), "ANALYZE TABLE index_zst_zbig01");
    }

    // Two entries a table, in the order of m_tables: the definition, then the row count with a
    // checksum. The small tables are therefore entries 0 to 3 and the large one 4 and 5. A sum of
    // CRCs does not depend on the order of rows, which pieces loaded on several connections may
    // change. CONCAT_WS skips NULL, yet (3, NULL) gives "3" and (3, '') gives "3:", so the two
    // still differ.
    State Take()
    {
        State all;
        for (const auto& [table, columns] : m_tables) {
            all.push_back(QueryRows(m_db.Admin(), "SHOW CREATE TABLE `" + table + "`"));
            all.push_back(QueryRows(m_db.Admin(), "SELECT COUNT(*), SUM(CRC32(CONCAT_WS(':', " + columns +
                                                      "))) FROM `" + table + "`"));
        }
        return all;
    }

    void DropTables()
    {
        Exec(m_db.Admin(), "DROP TABLE IF EXISTS index_zst_asma01, index_zst_bsma02, index_zst_zbig01");
    }

    CScratchDatabase m_db;
    CTempDir m_dir;
};

bool SaveCompressed(unsigned nConnections, const std::string& strDatabase, const std::string& strFile)
{
    // Held only for this call: the next round of the loop below saves plain.sqb again and needs it
    // uncompressed.
    CSettingGuard compress(GetSavePolicy().compressScript, true);
    return SaveOn(nConnections, strDatabase, strFile);
}

}  // namespace

// The compressed script is the plain one in frames, written on one
// connection or several, by the name or by the setting; it restores as the
// plain one does, whatever its name, on one connection and in pieces on
// several.
TEST_F(CompressedScript, IsThePlainScriptInFramesAndRestoresAsItDoes)
{
    // The second round writes over the files of the first, so the restores further down read what
    // four connections wrote.
    for (unsigned n : {1u, 4u}) {
        ASSERT_TRUE(SaveOn(n, m_db.Name(), "plain.sqb")) << TakeLastError();
        ASSERT_TRUE(SaveOn(n, m_db.Name(), "named.sqb.zst")) << TakeLastError();
        ASSERT_TRUE(SaveCompressed(n, m_db.Name(), "asked.sqb")) << TakeLastError();
        const std::string plain = ReadFileBytes("plain.sqb");
        for (const char* name : {"named.sqb.zst", "asked.sqb"}) {
            const std::string compressed = ReadFileBytes(name);
            EXPECT_LT(compressed.size(), plain.size() / 4) << name << " on " << n;
            // Compared inside EXPECT_TRUE, so a mismatch does not print two whole scripts.
            EXPECT_TRUE(ZstdDecompressed(compressed) == plain) << name << " on " << n;
        }
    }
    {
        CTextInputFile file;
        ASSERT_TRUE(file.Open("named.sqb.zst"));
        const RestorePlan plan = PlanRestore(file);
        // One block a table; the large table is the last, hence index 2 below.
        ASSERT_EQ(plan.blocks.size(), 3u);
        EXPECT_GE(CutRows(plan.blocks[2], PlannedBlock::kRowCutSpacing).size(), 2u) << "the large table goes in pieces";
        EXPECT_GT(file.GetBytes().GetFrames().size(), 3u);
    }
    // Plain text under a compressed script's name, the reverse of asked.sqb: a restore that went
    // by the name would fail on one of them.
    std::filesystem::copy_file("plain.sqb", "plain.zst");
    const State saved = Take();
    struct RestoreCase
    {
        const char* file;
        unsigned nConnections;
    };
    for (const RestoreCase& c : std::vector<RestoreCase>{
             {"named.sqb.zst", 1}, {"named.sqb.zst", 4}, {"asked.sqb", 4}, {"plain.zst", 4}}) {
        // Without the drop, a restore that did nothing would still match the saved state.
        DropTables();
        EXPECT_TRUE(RestoreOn(c.nConnections, m_db.Name(), nullptr, c.file)) << c.file << ": " << TakeLastError();
        EXPECT_EQ(Take(), saved) << c.file << " on " << c.nConnections;
    }
}

// A frame damaged inside the large table's block fails that block as a
// damaged byte of the plain script does, and a script cut inside one fails
// as a cut plain script does: the large table stays as it was, the others
// are restored.
TEST_F(CompressedScript, DamagedOrCutFrameFailsItsBlockAsInThePlainScript)
{
    ASSERT_TRUE(SaveOn(4, m_db.Name(), "morkhal_recs.sqb.zst")) << TakeLastError();
    const std::string compressed = ReadFileBytes("morkhal_recs.sqb.zst");
    ZstdFrame frame;
    {
        CTextInputFile file;
        ASSERT_TRUE(file.Open("morkhal_recs.sqb.zst"));
        const RestorePlan plan = PlanRestore(file);
        const PlannedBlock& big = plan.blocks.at(2);
        // Block bounds and nPlainAt both count bytes of the plain text, so the middle of the block
        // can be looked up among the frames directly. Each frame's range excludes its end, so a
        // position on a border belongs to the later frame.
        const std::int64_t nMiddle = (big.nBegin + big.nEnd) / 2;
        for (const ZstdFrame& each : file.GetBytes().GetFrames())
            if (each.nPlainAt <= nMiddle && nMiddle < each.nPlainAt + static_cast<std::int64_t>(each.nPlainSize))
                frame = each;
        // The frame must start inside the large block, or the damage would reach bytes of the
        // tables before it.
        ASSERT_GT(frame.nPlainAt, big.nBegin);
    }
    const State saved = Take();
    // Leaves 100 of the 60000 rows, so a table kept as it was can be told from one restored from
    // the script.
    Exec(m_db.Admin(), "DELETE FROM index_zst_zbig01 WHERE id > 100");
    const State bigAsItWas = Take();

    std::string flipped = compressed;
    // nAt and nSize count compressed bytes, unlike nPlainAt; the flip lands in the middle of the
    // frame as it lies in the file.
    flipped[static_cast<std::size_t>(frame.nAt) + frame.nSize / 2] ^= 0x04;
    struct DamageCase
    {
        const char* what;
        std::string file;
        std::string reasonStart;
    };
    // The reasons differ because a flipped byte leaves the script's last line readable and the
    // fault is put on the block, while a cut loses that line with everything after it. The first
    // text stops before the line numbers.
    for (const DamageCase& c : std::vector<DamageCase>{
             {"a byte flipped", flipped, "Скрипт неполон: блок таблицы `index_zst_zbig01` повреждён (строки "},
             {"cut inside the frame",
              compressed.substr(0, static_cast<std::size_t>(frame.nAt) + frame.nSize / 2),
              "Скрипт неполон: нет строки конца скрипта"}}) {
        WriteFileBytes("damaged.sqb.zst", c.file);
        for (unsigned n : {1u, 4u}) {
            // The large table is not dropped, since the test is whether the failed restore leaves
            // it alone.
            Exec(m_db.Admin(), "DROP TABLE IF EXISTS index_zst_asma01, index_zst_bsma02");
            EXPECT_FALSE(RestoreOn(n, m_db.Name(), nullptr, "damaged.sqb.zst")) << c.what;
            const std::string reason = TakeLastError();
            EXPECT_TRUE(reason.starts_with(c.reasonStart)) << c.what << " on " << n << ": " << reason;
            EXPECT_NE(reason.find("прежними оставлены таблицы: `index_zst_zbig01`"), std::string::npos)
                << c.what << " on " << n << ": " << reason;
            const State state = Take();
            // The first four entries are the small tables, which must be back as saved; the last
            // two must match the shortened large table.
            EXPECT_EQ(State(state.begin(), state.begin() + 4), State(saved.begin(), saved.begin() + 4)) << c.what;
            EXPECT_EQ(State(state.begin() + 4, state.end()), State(bigAsItWas.begin() + 4, bigAsItWas.end()))
                << c.what;
        }
    }
}

// The save reads a compressed script back as its plain bytes: one whose
// frame the disk damaged before the read-back replaces nothing.
TEST_F(CompressedScript, SaveReadsItsFramesBackBeforeTheScriptReplacesTheOldOne)
{
    WriteFileBytes("morkhal_recs.sqb.zst", "old");
    // The ASSERTs in the hook leave only the lambda, not the test.
    g_beforeReadBack = [](int nFd) {
        const off_t nMiddle = ::lseek(nFd, 0, SEEK_END) / 2;
        char byte = 0;
        ASSERT_EQ(::pread(nFd, &byte, 1, nMiddle), 1);
        byte = static_cast<char>(byte ^ 0x04);
        // Opening through /proc gives a second descriptor on the same file with write access,
        // whatever mode nFd was opened in and whatever name the file has by then.
        CUniqueFd writable(::open(("/proc/self/fd/" + std::to_string(nFd)).c_str(), O_WRONLY));
        ASSERT_EQ(::pwrite(writable.Get(), &byte, 1, nMiddle), 1);
    };
    EXPECT_FALSE(SaveOn(4, m_db.Name(), "morkhal_recs.sqb.zst"));
    // The hook is global: left set, it would damage every later save in this process that calls
    // it.
    g_beforeReadBack = nullptr;
    EXPECT_TRUE(TakeLastError().starts_with("Скрипт " + m_dir.File("morkhal_recs.sqb.zst") +
                                            " после записи прочитан не таким, каким записан (блок таблицы "));
    EXPECT_EQ(ReadFileBytes("morkhal_recs.sqb.zst"), "old");
}
