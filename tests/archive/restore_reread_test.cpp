// A script written into while it is restored, after its plan checked it:
// the bytes read again to run its blocks are not the ones the plan read, and
// a block of them puts nothing in place.
#include "archive/common/lasterror.h"
#include "archive/common/progress.h"
#include "archive/save/backup.h"
#include "archive/save/savepolicy.h"
#include "platform/uniquefd.h"
#include "tests/archive/onconnections.h"
#include "tests/support/settingguard.h"
#include "tests/support/tempdir.h"
#include "tests/support/testserver.h"
#include "tests/support/zstdbytes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Rows = std::vector<std::vector<std::string>>;

const std::string kSmall = "index_reread_a01";
const std::string kBig = "index_rereadbig1";
const std::vector<std::string> kTables = {kSmall, kBig};
const std::string kBigValue = "CONCAT(SHA2(seq, 256), SHA2(-seq, 256))";

// Writes the bytes into the file in place, as another process heedless of
// the restore's lock would, once the restore has run its first line: the
// plan has read the whole script by then, and no block has been read again.
class CWriteInPlace : public CProgressSink
{
public:
    CWriteInPlace(std::string strFile, std::string bytes) : m_strFile(std::move(strFile)), m_bytes(std::move(bytes)) {}
    void OnRestoreProgress(std::int64_t, std::int64_t, long, long) override
    {
        if (m_bWritten)
            return;
        m_bWritten = true;
        CUniqueFd fd(::open(m_strFile.c_str(), O_WRONLY));
        ASSERT_GE(fd.Get(), 0);
        ASSERT_EQ(::pwrite(fd.Get(), m_bytes.data(), m_bytes.size(), 0), static_cast<ssize_t>(m_bytes.size()));
    }

private:
    std::string m_strFile;
    std::string m_bytes;
    bool m_bWritten = false;
};

class RestoreReread : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Exec(m_db.Admin(), "CREATE TABLE " + kSmall + " (id INT PRIMARY KEY, v VARCHAR(10)) ENGINE=InnoDB");
        Exec(m_db.Admin(), "INSERT INTO " + kSmall + " VALUES (1, 'saved'), (2, 'saved')");
        // Large enough to be written in pieces on several connections; of
        // values that do not compress much, so that bytes swapped in one
        // compress to as many.
        Exec(m_db.Admin(), "CREATE TABLE " + kBig + " (id INT PRIMARY KEY, v TEXT) ENGINE=InnoDB");
        Exec(m_db.Admin(), "INSERT INTO " + kBig + " SELECT seq, " + kBigValue + " FROM seq_1_to_40000");
        ASSERT_TRUE(BackupArchiveIndex(m_db.Name(), "morkhal_recs.sqb")) << TakeLastError();
        m_script = ReadFileBytes("morkhal_recs.sqb");
        m_saved = Checksums();
    }

    std::vector<Rows> Checksums()
    {
        std::vector<Rows> all;
        for (const std::string& table : kTables)
            all.push_back(QueryRows(m_db.Admin(), "CHECKSUM TABLE " + table + " EXTENDED"));
        return all;
    }

    // Tables as the restore finds them: rows the save never saw in each.
    void MakeLive()
    {
        Exec(m_db.Admin(), "DROP TABLE IF EXISTS " + kSmall + ", " + kBig);
        Exec(m_db.Admin(), "CREATE TABLE " + kSmall + " (id INT PRIMARY KEY, v VARCHAR(10)) ENGINE=InnoDB");
        Exec(m_db.Admin(), "INSERT INTO " + kSmall + " VALUES (1, 'live'), (2, 'live')");
        Exec(m_db.Admin(), "CREATE TABLE " + kBig + " (id INT PRIMARY KEY, v TEXT) ENGINE=InnoDB");
        Exec(m_db.Admin(), "INSERT INTO " + kBig + " SELECT seq, IF(seq = 2, 'live', " + kBigValue + ") "
                           "FROM seq_1_to_40000");
    }

    CTempDir m_dir;
    CScratchDatabase m_db{"tar_rreread"};
    std::string m_script;
    std::vector<Rows> m_saved;
};

// The first `what` after the DROP TABLE line of table's block, replaced by
// `with` of the same length.
std::string Tampered(const std::string& script, const std::string& table, const std::string& what,
                     const std::string& with, bool bLast = false)
{
    EXPECT_EQ(what.size(), with.size());
    const std::size_t nBlock = script.find("DROP TABLE IF EXISTS `" + table + "`");
    const std::size_t nAt = bLast ? script.rfind(what) : script.find(what, nBlock);
    EXPECT_NE(nBlock, std::string::npos);
    EXPECT_NE(nAt, std::string::npos) << what;
    EXPECT_GT(nAt, nBlock) << what;
    std::string tampered = script;
    if (nAt != std::string::npos)
        tampered.replace(nAt, what.size(), with);
    return tampered;
}

// The value of a row near the end of the large block, and the same with
// two bytes of it swapped, each of its first pairs that differ.
std::pair<std::string, std::vector<std::string>> Swaps(const std::string& script)
{
    const std::string anchor = "(39999, '";
    const std::size_t nAt = script.rfind(anchor);
    EXPECT_NE(nAt, std::string::npos);
    const std::string value = nAt == std::string::npos ? anchor : script.substr(nAt, anchor.size() + 32);
    std::vector<std::string> swapped;
    for (std::size_t k = anchor.size(); k + 1 < value.size(); ++k) {
        if (value[k] == value[k + 1])
            continue;
        swapped.push_back(value);
        std::swap(swapped.back()[k], swapped.back()[k + 1]);
    }
    return {value, swapped};
}

}  // namespace

// Bytes changed after the plan in a block's head, in its rows on one
// connection or in a piece of them on several, in its tail: the block is
// damaged, its live table stays as it was (or, new to the database, stays
// missing), and the other block is restored.
TEST_F(RestoreReread, BytesChangedAfterThePlanPutNothingInPlace)
{
    const auto [value, swapped] = Swaps(m_script);
    const struct
    {
        const char* what;
        std::string table;
        std::string from;
        // Of the same length each; the first is written, or, compressed, the
        // first that compresses to as many bytes, so that the frames the
        // restore found before its plan still lie where they did.
        std::vector<std::string> to;
        unsigned nConnections;
        bool bCompressed = false;
        bool bLast = false;  // the last `from` of the script
        bool bNoLiveTable = false;
    } cases[] = {
        {"head", kSmall, "varchar(10)", {"varchar(12)"}, 1},
        {"rows on one connection", kSmall, "'saved'),(2, 'saved'", {"'daves'),(2, 'daves'"}, 1},
        {"rows of a table the database did not have", kSmall, "'saved'),(2, 'saved'", {"'daves'),(2, 'daves'"}, 1,
         false, false, true},
        {"tail", kSmall, "UNLOCK TABLES", {"unlock tables"}, 1},
        {"head of a block in pieces", kBig, "LOCK TABLES", {"lock tables"}, 4},
        {"a piece after the first", kBig, value, swapped, 4, false, true},
        {"tail of a block in pieces", kBig, "UNLOCK TABLES", {"unlock tables"}, 4},
        {"compressed, rows on one connection", kSmall, "'saved'),(2, 'saved'",
         {"'daves'),(2, 'daves'", "'sevad'),(2, 'sevad'", "'devas'),(2, 'devas'", "'vased'),(2, 'vased'",
          "'sadev'),(2, 'sadev'", "'asved'),(2, 'asved'"},
         1, true},
        {"compressed, a piece after the first", kBig, value, swapped, 4, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string file = m_script;
        std::string written = Tampered(m_script, c.table, c.from, c.to.front(), c.bLast);
        if (c.bCompressed) {
            file = ZstdFrames(m_script);
            for (const std::string& to : c.to)
                if ((written = ZstdFrames(Tampered(m_script, c.table, c.from, to, c.bLast))).size() == file.size())
                    break;
            ASSERT_EQ(written.size(), file.size());
        }
        WriteFileBytes("morkhal_recs.sqb", file);
        MakeLive();
        if (c.bNoLiveTable)
            Exec(m_db.Admin(), "DROP TABLE " + c.table);
        const std::vector<Rows> live = Checksums();
        CWriteInPlace writer("morkhal_recs.sqb", written);
        EXPECT_FALSE(RestoreOn(c.nConnections, m_db.Name(), &writer));
        const std::string reason = TakeLastError();
        EXPECT_NE(reason.find("блок таблицы `" + c.table + "` повреждён"), std::string::npos) << reason;
        const std::vector<Rows> after = Checksums();
        for (std::size_t k = 0; k < kTables.size(); ++k)
            EXPECT_EQ(after[k], kTables[k] == c.table ? live[k] : m_saved[k]) << kTables[k];
        EXPECT_EQ(QueryRows(m_db.Admin(), "SHOW TABLES LIKE 'tolmarin%'"), Rows{});
    }
}
