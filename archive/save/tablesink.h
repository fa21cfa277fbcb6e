#pragma once

#include <string_view>

// Where a reader of a table, or of one of its key ranges, puts what it
// read: the block's head (its lines up to the rows, and the head of its
// INSERT lines), once, from the reader of the first range; then each row's
// group of values, "(...)", in key order.
class CTableSink
{
public:
    virtual ~CTableSink() = default;
    virtual void Begin(std::string_view head, std::string_view insertHead) = 0;
    // False when the reading is to stop: the save was cancelled or failed.
    virtual bool Row(std::string_view group) = 0;
};
