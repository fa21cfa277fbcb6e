#pragma once

#include <cstddef>

// How many connections a restore uses for nParts table blocks and pieces:
// the setting when it names a number, otherwise about half the machine's
// cores (the server's threads need the rest), at most 8; on two cores two
// (measured: a second connection restores in 0.55 of the time of one, the
// server included on the same two cores).
unsigned ConnectionCount(std::size_t nParts);

// How many connections a save reads nParts table pieces on: the setting
// when it names a number, otherwise one per core this process may use, at
// most 8 (measured: more gain nothing and each holds its read-ahead in
// memory); never more than nServerRoom, the connections the server has
// free beyond a tenth of its max_connections kept for others. One means
// the save reads on its first connection alone.
unsigned SaveConnectionCount(std::size_t nParts, long nServerRoom);
