#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// Rows as a reader ahead of its turn keeps them: their groups one after
// another, each but the first after a ",", and the length of each group in
// four bytes of this machine's order.
struct RowRun
{
    std::string_view groups;
    std::string_view lengths;

    std::size_t Count() const { return lengths.size() / sizeof(std::uint32_t); }
    std::size_t Length(std::size_t nGroup) const
    {
        std::uint32_t nLength;
        std::memcpy(&nLength, lengths.data() + nGroup * sizeof nLength, sizeof nLength);
        return nLength;
    }
};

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
    // The run's rows in their order, as Row takes them.
    virtual bool Rows(const RowRun& run)
    {
        std::size_t nAt = 0;
        for (std::size_t i = 0; i < run.Count(); ++i) {
            std::size_t nLength = run.Length(i);
            if (!Row(run.groups.substr(nAt, nLength)))
                return false;
            nAt += nLength + 1;
        }
        return true;
    }
};
