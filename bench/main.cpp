// The benchmark driver: each call does one thing, so that the benchmark
// script can time it and read its peak memory from the outside.
//
//   tolmarin_bench PORT generate DATABASE ROWS
//   tolmarin_bench PORT save DATABASE FILE
//   tolmarin_bench PORT restore DATABASE FILE
//   tolmarin_bench PORT save1|restore1 DATABASE FILE   the same on one connection
//   tolmarin_bench PORT floor DATABASE TABLE...   prints the rows read
//
// Connections read no option file: the benchmark's server is the one on
// PORT, whatever the user's files name.
#include "archive/save/backup.h"
#include "archive/common/lasterror.h"
#include "archive/restore/restore.h"
#include "bench/generate.h"
#include "bench/streamfloor.h"
#include "db/connectionsettings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    if (command == "generate" && argc == 5) {
        ok = GenerateArchive(database, std::atol(argv[4]));
    } else if ((command == "save" || command == "save1") && argc == 5) {
        GetConnectionSettings().maxConnections = command == "save1" ? 1 : 0;
        ok = BackupArchiveIndex(database, argv[4]);
    } else if ((command == "restore" || command == "restore1") && argc == 5) {
        GetConnectionSettings().maxConnections = command == "restore1" ? 1 : 0;
        ok = RestoreArchiveIndex(database, argv[4]);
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
