/*
 * Drops and rebuilds a benchmark database, then fills it with tables of the chosen set.
 * GenerateArchive recreates the database over one connection and fills it over a second. TablesOf
 * turns the set into table shapes with percentages, and FillTable sends each table's share as
 * batched INSERTs; the wide set goes to FillWide instead. One random generator with a fixed seed
 * runs through the tables in turn, so a repeat run draws the same values. The first failed
 * statement ends the work with false and leaves behind what was already made.
 */
#include "bench/generate.h"

#include "db/mysqlconnection.h"

#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t kSeed = 20261220;
// The size is checked after a row is appended, so a statement can pass this by up to one row. The
// server's packet limit must leave room for that.
constexpr std::size_t kBatchBytes = 1 << 20;
constexpr int kManyTables = 300;

const char* const kNotes[] = {"движение", "тревога", "потеря сигнала", "ночь", "ручная запись"};

const char* const kPlainColumns =
    " (id INT NOT NULL PRIMARY KEY, camera SMALLINT NOT NULL, begin_time DATETIME NOT NULL, "
    "end_time DATETIME NOT NULL, path VARCHAR(255) NOT NULL, size BIGINT NOT NULL, "
    "flags INT NOT NULL DEFAULT 0, note VARCHAR(64) CHARACTER SET utf8mb4 NULL)";

const char* const kRecorderColumns =
    " (id BIGINT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY, camera SMALLINT NOT NULL, "
    "begin_time DATETIME NOT NULL, end_time DATETIME NOT NULL, "
    "path VARCHAR(255) CHARACTER SET utf8mb4 NOT NULL, size BIGINT NOT NULL, flags INT NOT NULL DEFAULT 0, "
    "note VARCHAR(64) CHARACTER SET utf8mb4 NULL, KEY begin_time (begin_time), "
    "KEY camera_end (camera, end_time)) DEFAULT CHARSET=utf8mb4";

// CREATE and INSERT return no result set, so a null result from Query proves nothing; the error
// text decides. Passing the real length matters too: with a negative one Query would double every
// backslash, and the escapes in these statements are already complete.
bool Run(CMySQLConnection& connection, const std::string& sql)
{
    connection.Query(sql.c_str(), static_cast<int>(sql.size()));
    if (!connection.GetError().empty()) {
        std::fprintf(stderr, "generate: %s\n", connection.GetError().c_str());
        return false;
    }
    return true;
}

struct TableShape
{
    std::string name;
    const char* columns;
    // Recorder paths: "D:\Архив\Камера 01\..." instead of "D:\Archive\cam01\...".
    bool bCyrillic;
};

bool FillTable(CMySQLConnection& connection, const TableShape& shape, int nCamera, long nRows,
               std::mt19937_64& random)
{
    if (!Run(connection, "CREATE TABLE " + shape.name + shape.columns))
        return false;

    // Changing a range, or the number of draws per row, shifts the shared generator and so alters
    // the later rows and the tables after this one.
    std::uniform_int_distribution<int> duration(30, 900);
    std::uniform_int_distribution<long long> size(100000, 900000000);
    std::uniform_int_distribution<int> flags(0, 15);
    std::uniform_int_distribution<int> note(0, 19);
    long long begin = 1704067200;  // 2024-01-01 00:00:00 UTC
    std::string head = "INSERT INTO " + shape.name + " VALUES ";
    std::string batch = head;
    // Row 1 of camera 1 gets the path D:\Archive\cam01\2024\01\01\00000001.rec.
    const char* archive = shape.bCyrillic ? "Архив" : "Archive";
    const char* camera = shape.bCyrillic ? "Камера " : "cam";
    char row[512];
    for (long id = 1; id <= nRows; ++id) {
        int seconds = duration(random);
        time_t from = static_cast<time_t>(begin);
        time_t to = static_cast<time_t>(begin + seconds);
        std::tm fromTm{}, toTm{};
        // UTC keeps the dates the same whatever the time zone of the machine.
        gmtime_r(&from, &fromTm);
        gmtime_r(&to, &toTm);
        // Values 0 to 4 of 0 to 19 pick a note and the rest give NULL, so about a quarter of the
        // rows have one. The bound 5 must match the size of kNotes.
        int n = note(random);
        // Backslashes written once: the sent text is escaped below.
        int length = std::snprintf(
            row, sizeof row,
            "%s(%ld, %d, '%04d-%02d-%02d %02d:%02d:%02d', '%04d-%02d-%02d %02d:%02d:%02d', "
            "'D:\\\\%s\\\\%s%02d\\\\%04d\\\\%02d\\\\%02d\\\\%08ld.rec', %lld, %d, %s%s%s)",
            batch.size() > head.size() ? "," : "", id, nCamera, fromTm.tm_year + 1900, fromTm.tm_mon + 1,
            fromTm.tm_mday, fromTm.tm_hour, fromTm.tm_min, fromTm.tm_sec, toTm.tm_year + 1900, toTm.tm_mon + 1,
            toTm.tm_mday, toTm.tm_hour, toTm.tm_min, toTm.tm_sec, archive, camera, nCamera,
            fromTm.tm_year + 1900, fromTm.tm_mon + 1, fromTm.tm_mday, id, size(random), flags(random),
            n < 5 ? "'" : "", n < 5 ? kNotes[n] : "NULL", n < 5 ? "'" : "");
        // snprintf returns the length the row needs, not what fitted, so a longer format must
        // still fit in the buffer.
        batch.append(row, static_cast<std::size_t>(length));
        // The next recording begins a second after this one ends, so they never overlap: 30
        // seconds from 00:00:00 end at 00:00:30, and the next starts at 00:00:31.
        begin += seconds + 1;
        if (batch.size() >= kBatchBytes) {
            if (!Run(connection, batch))
                return false;
            batch = head;
        }
    }
    // A batch no longer than its head holds no row and would be a syntax error, so it is not sent.
    // With zero rows the table just stays empty.
    return batch.size() == head.size() || Run(connection, batch);
}

// The server makes the wide rows itself: sent, they would take as long as
// the save. Each text is "ab\'c" and the row's id, repeated.
bool FillWide(CMySQLConnection& connection, long nRows)
{
    const std::string table = "index_cam99_2026";
    // Row 5 repeats its text 500001 times, about 3 MB, and has an empty blob; row 6 has its text
    // once and a blob of 600000 bytes. The seq_1_to_N table comes from MariaDB's sequence engine.
    return Run(connection, "CREATE TABLE " + table + " (id INT NOT NULL PRIMARY KEY, t LONGTEXT, b LONGBLOB)") &&
           Run(connection, "INSERT INTO " + table +
                               " SELECT seq, REPEAT(CONCAT('ab\\\\\\'c', seq), 1 + (seq % 6) * 100000), "
                               "REPEAT(x'00ff27', (seq % 5) * 200000) FROM seq_1_to_" + std::to_string(nRows)) &&
           Run(connection, "ANALYZE TABLE " + table);
}

// The tables of a set and their shares of the rows, in percent.
std::vector<std::pair<TableShape, int>> TablesOf(EDataSet set)
{
    switch (set) {
    case EDataSet::Three:
        return {{{"index_cam01_2024", kPlainColumns, false}, 50},
                {{"index_cam02_2024", kPlainColumns, false}, 30},
                {{"index_cam03_2025", kPlainColumns, false}, 20}};
    case EDataSet::Recorder:
        return {{{"index_rec01_2026", kRecorderColumns, true}, 80},
                {{"index_rec01_2025", kRecorderColumns, true}, 10},
                {{"index_rec02_2025", kRecorderColumns, true}, 5},
                {{"index_rec03_2025", kRecorderColumns, true}, 5}};
    case EDataSet::One:
        return {{{"index_cam01_2026", kPlainColumns, false}, 100}};
    case EDataSet::Many:
    case EDataSet::Wide:
        break;
    }
    // Only Many gets here from GenerateArchive, as Wide has returned earlier. A percentage of 0
    // asks for an equal share.
    std::vector<std::pair<TableShape, int>> tables;
    for (int i = 0; i < kManyTables; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "index_many_%05d", i);
        tables.push_back({{name, kPlainColumns, false}, 0});
    }
    return tables;
}

}  // namespace

bool GenerateArchive(const std::string& strDatabase, EDataSet set, long nRows)
{
    // Connects to the mysql schema because the target database may not exist yet. Whatever an
    // existing database of that name holds is lost.
    CMySQLConnection admin("localhost", "mysql");
    if (!admin.IsConnected())
        return false;
    if (!Run(admin, "DROP DATABASE IF EXISTS `" + strDatabase + "`") ||
        !Run(admin, "CREATE DATABASE `" + strDatabase + "` DEFAULT CHARACTER SET latin1"))
        return false;

    CMySQLConnection connection("localhost", strDatabase);
    // The connection starts in the binary charset; after this the server reads the Cyrillic
    // literals as utf8mb4 text.
    if (!connection.IsConnected() || !Run(connection, "SET NAMES utf8mb4"))
        return false;
    if (set == EDataSet::Wide)
        return FillWide(connection, nRows);
    std::mt19937_64 random(kSeed);
    auto tables = TablesOf(set);
    long nLeft = nRows;
    for (std::size_t i = 0; i < tables.size(); ++i) {
        const auto& [shape, nPercent] = tables[i];
        // The last table takes what rounding left over. For 1001 rows split 50, 30 and 20, the
        // shares are 500, 300 and 201; for 1000 rows over 300 tables, 299 get 3 each and the last
        // gets 103.
        long nShare = i + 1 == tables.size() ? nLeft
                      : nPercent ? nRows * nPercent / 100
                                 : nRows / static_cast<long>(tables.size());
        // Fresh estimates, as the server keeps them for a table in use.
        if (!FillTable(connection, shape, static_cast<int>(i % 99) + 1, nShare, random) ||
            !Run(connection, "ANALYZE TABLE " + shape.name))
            return false;
        nLeft -= nShare;
    }
    return Run(connection, "CREATE TABLE cameras (id INT NOT NULL PRIMARY KEY, name VARCHAR(40) CHARACTER SET utf8mb4 NOT NULL)") &&
           Run(connection, "INSERT INTO cameras VALUES (1, 'Вход'), (2, 'Склад'), (3, 'Двор')") &&
           Run(connection, "CREATE TABLE settings (name VARCHAR(40) NOT NULL PRIMARY KEY, value VARCHAR(200))") &&
           Run(connection, "INSERT INTO settings VALUES ('archive_root', 'D:\\\\Archive')");
}
