#pragma once

#include <cstdint>
#include <string>

// What a save wrote of one table block, for the reading back of the script.
struct SavedBlock
{
    std::string strTable;
    std::int64_t nRows = 0;
    std::uint64_t nDigest = 0;
};
