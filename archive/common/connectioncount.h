#pragma once

#include <cstddef>
#include <cstdint>

// How many connections a restore runs nParts table blocks or pieces of
// them on, of nTables tables: the setting when it names a number; on two
// cores or fewer one per core, as a connection leaves the server idle while
// it reads and checks its next line; one core but one where there are at
// least as many tables as cores, each connection then writing a table of its
// own. Otherwise the pieces of a few tables meet in the same indexes, which
// more connections speed up only while the server's buffer pool holds what
// they load (bPoolHoldsPieces; measured on 15 cores, a settled server, one
// table of 4 M rows with only a primary key: 4.3-4.6 s on 4 connections,
// 3.8-3.9 s on 8, 3.4-3.5 s on 11-14; three such tables of 2.5 M rows 2.5 s,
// 2.1-2.2 s, 1.8 s; with a 128 MB pool three tables took 3.4 s on 4 and
// 3.6-3.8 s on 8): then one core but one, at most 8, which keeps a
// compressed script's restore within its memory; else half the cores, at
// most 4.
unsigned ConnectionCount(std::size_t nParts, std::size_t nTables, bool bPoolHoldsPieces);
// Whether a buffer pool of nPoolBytes holds nPieceBytes loaded in pieces
// side by side, and as much again for the pages it writes out meanwhile.
bool PoolHoldsPieces(std::int64_t nPoolBytes, std::int64_t nPieceBytes);
// The same on a machine of nCores cores.
unsigned ConnectionCount(std::size_t nParts, std::size_t nTables, bool bPoolHoldsPieces, unsigned nCores);

// How many connections a save reads nParts table pieces on: the setting
// when it names a number, otherwise one per core this process may use, at
// most 8 (measured: more are slower, the block writer and the disk thread
// being the limit, and each holds its read-ahead in memory); never more than nServerRoom, the connections the server has
// free beyond a tenth of its max_connections kept for others. One means
// the save reads on its first connection alone.
unsigned SaveConnectionCount(std::size_t nParts, long nServerRoom);
unsigned SaveConnectionCount(std::size_t nParts, long nServerRoom, unsigned nCores);
