#pragma once

#include <cstddef>

// How many connections a save or a restore uses for nParts tables or table
// blocks: the setting when it names a number, otherwise about half the
// machine's cores (the server's threads need the rest), at most 8, and one
// on a machine of two cores or fewer, where a second connection would only
// compete with the first for the same cores.
unsigned ConnectionCount(std::size_t nParts);
