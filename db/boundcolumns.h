#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

// The values of many rows, column by column, as the client library's array
// binding takes them: for each row a value's bytes (or its absence, NULL).
// A column of integers carries them as numbers, so that the server reads
// them as it reads an unquoted number; every other value goes as bytes, as
// a quoted literal would. The bytes stay where the caller keeps them.
// A row's indicator in its column: the client library's own codes.
constexpr char kBoundValue = 0;
constexpr char kBoundNull = 1;

struct BoundColumn
{
    bool bInteger = false;
    std::vector<const char*> values;
    std::vector<unsigned long> lengths;
    std::vector<long long> integers;
    std::vector<char> indicators;
};

struct BoundColumns
{
    std::vector<BoundColumn> columns;
    std::size_t nRows = 0;
    // What the values take in the packet that carries them, roughly from above.
    std::size_t nBytes = 0;

    void Clear()
    {
        for (BoundColumn& column : columns) {
            column.values.clear();
            column.lengths.clear();
            column.integers.clear();
            column.indicators.clear();
        }
        nRows = 0;
        nBytes = 0;
    }
};
