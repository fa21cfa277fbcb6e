#pragma once

#include <cstddef>

// How many connections a restore runs nParts table blocks or pieces of
// them on, of nTables tables: the setting when it names a number, otherwise
// about half the machine's cores (the server's threads need the rest), at
// most 4, since more connections on the rows of a few tables only contend in
// the server for the same indexes (measured on 15 cores: three tables of
// 2.5 M rows took 5.5-6.4 s on 3 or 4, 6.7-7.5 s on 7; the recorder's shape
// 14.3-14.6 s on 4, 15.9-17.7 s on 7); one core but one where there are at least
// as many tables as cores, each connection then writing a table of its own;
// on two cores or fewer, one per core, as a connection leaves the server
// idle while it reads and checks its next line.
unsigned ConnectionCount(std::size_t nParts, std::size_t nTables);
// The same on a machine of nCores cores.
unsigned ConnectionCount(std::size_t nParts, std::size_t nTables, unsigned nCores);

// How many connections a save reads nParts table pieces on: the setting
// when it names a number, otherwise one per core this process may use, at
// most 8 (measured: more are slower, the block writer and the disk thread
// being the limit, and each holds its read-ahead in memory); never more than nServerRoom, the connections the server has
// free beyond a tenth of its max_connections kept for others. One means
// the save reads on its first connection alone.
unsigned SaveConnectionCount(std::size_t nParts, long nServerRoom);
unsigned SaveConnectionCount(std::size_t nParts, long nServerRoom, unsigned nCores);
