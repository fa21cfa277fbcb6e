#pragma once

#include <cstddef>

// How many connections a save or a restore uses for nParts tables or table
// blocks: the setting when it names a number, otherwise about half the
// machine's cores (the server's threads need the rest), at most 8, and one
// on a machine of two cores or fewer, where a second connection would only
// compete with the first for the same cores.
unsigned ConnectionCount(std::size_t nParts);

// How many connections a save reads nParts table pieces on: the setting
// when it names a number, otherwise one per core this process may use, at
// most 8 (measured: more gain nothing and each holds its read-ahead in
// memory); never more than nServerRoom, the connections the server has
// free beyond a tenth of its max_connections kept for others. One means
// the save reads on its first connection alone.
unsigned SaveConnectionCount(std::size_t nParts, long nServerRoom);
