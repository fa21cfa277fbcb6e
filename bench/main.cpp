// The benchmark driver: each call does one thing, so that the benchmark
// script can time it and read its peak memory from the outside.
//
//   tolmarin_bench PORT generate DATABASE three|recorder|one|many|wide ROWS
//   tolmarin_bench PORT save DATABASE FILE [CONNECTIONS]   a FILE ending in .zst is written compressed
//   tolmarin_bench PORT restore DATABASE FILE [CONNECTIONS]
//   tolmarin_bench PORT save1|restore1 DATABASE FILE   the same on one connection
//   tolmarin_bench PORT floor DATABASE TABLE...   prints the rows read
//   tolmarin_bench PORT connections DATABASE   prints the connections a save and a restore choose
//
// Connections read no option file: the benchmark's server is the one on
// PORT, whatever the user's files name.
#include "archive/common/connectioncount.h"
#include "archive/save/backup.h"
#include "archive/save/querysent.h"
#include "archive/save/readbackscript.h"
#include "archive/save/serverconnectionroom.h"
#include "archive/save/tableplan.h"
#include "archive/common/lasterror.h"
#include "archive/restore/restore.h"
#include "bench/generate.h"
#include "bench/streamfloor.h"
#include "db/connectionsettings.h"
#include "db/mysqlconnection.h"
#include "db/mysqlresult.h"
#include "db/mysqlrow.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

int main(int argc, char* argv[])
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s PORT generate|save|save1|restore|restore1|floor DATABASE [ARGS]\n", argv[0]);
        return 2;
    }
    unsigned int port = static_cast<unsigned int>(std::atoi(argv[1]));
    GetConnectionSettings().port = port;
    // scripts/bench's, naming its server over TCP: "localhost" alone would
    // be the machine's socket.
    const char* pszOptionFile = std::getenv("TOLMARIN_BENCH_OPTION_FILE");
    if (!pszOptionFile) {
        std::fprintf(stderr, "%s: TOLMARIN_BENCH_OPTION_FILE is not set (scripts/bench sets it)\n", argv[0]);
        return 2;
    }
    GetConnectionSettings().optionFile = pszOptionFile;
    std::string command = argv[2];
    std::string database = argv[3];

    bool ok = false;
    // The connections given, else as the command chooses them.
    unsigned connections = argc == 6 ? static_cast<unsigned>(std::atoi(argv[5])) : 0;
    if (command == "generate" && argc == 6) {
        const std::map<std::string, EDataSet> sets = {
            {"three", EDataSet::Three}, {"recorder", EDataSet::Recorder}, {"one", EDataSet::One}, {"many", EDataSet::Many},
            {"wide", EDataSet::Wide}};
        auto set = sets.find(argv[4]);
        ok = set != sets.end() && GenerateArchive(database, set->second, std::atol(argv[5]));
    } else if ((command == "save" || command == "save1") && (argc == 5 || argc == 6)) {
        GetConnectionSettings().maxConnections = command == "save1" ? 1 : connections;
        // The reading back of the script, from its start to the save's end
        // (the rename and the generations take next to nothing).
        const auto start = std::chrono::steady_clock::now();
        std::chrono::steady_clock::time_point readBack;
        g_beforeReadBack = [&](int) { readBack = std::chrono::steady_clock::now(); };
        ok = BackupArchiveIndex(database, argv[4]);
        const auto end = std::chrono::steady_clock::now();
        std::fprintf(stderr, "read-back: %.3f s of the save's %.3f s\n",
                     std::chrono::duration<double>(end - readBack).count(),
                     std::chrono::duration<double>(end - start).count());
    } else if ((command == "restore" || command == "restore1") && (argc == 5 || argc == 6)) {
        GetConnectionSettings().maxConnections = command == "restore1" ? 1 : connections;
        ok = RestoreArchiveIndex(database, argv[4]);
    } else if (command == "connections" && argc == 4) {
        CMySQLConnection connection("localhost", database);
        std::vector<std::string> tables;
        std::vector<TablePlan> plans;
        ok = connection.IsConnected() && ListIndexTables(connection, tables) &&
             PlanTables(connection, tables, true, plans);
        std::size_t pieces = 0;
        for (const TablePlan& plan : plans)
            pieces += plan.ranges.size();
        // The restore weighs the pool against the bytes of the script it
        // loads in pieces; the tables' own size stands in for them here.
        auto sizes = QuerySent(connection, "SELECT @@innodb_buffer_pool_size, SUM(DATA_LENGTH + INDEX_LENGTH) "
                                           "FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()");
        std::unique_ptr<CMySQLRow> row;
        if (sizes && sizes->Fetch())
            row = sizes->GetRow();
        const bool bPoolHolds = row && PoolHoldsPieces(std::atoll(std::string(row->GetBytes(0)).c_str()),
                                                       std::atoll(std::string(row->GetBytes(1)).c_str()));
        if (ok)
            std::printf("%u %u\n", SaveConnectionCount(pieces, ServerConnectionRoom(connection)),
                        ConnectionCount(SIZE_MAX, tables.size(), bPoolHolds));
    } else if (command == "floor") {
        long long rows = 0;
        ok = ReadTablesStreamed(database, port, std::vector<std::string>(argv + 4, argv + argc), rows) >= 0;
        if (ok)
            std::printf("%lld\n", rows);
    } else {
        std::fprintf(stderr, "unknown command %s\n", command.c_str());
        return 2;
    }
    if (!ok)
        std::fprintf(stderr, "%s failed: %s\n", command.c_str(), TakeLastError().c_str());
    return ok ? 0 : 1;
}
