#pragma once

#include "archive/save/tablesink.h"
#include "archive/script/blockdigest.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

class CByteSink;
struct DumpContext;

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

// The one way a table's block enters the script, whether one connection
// reads the table or several read its ranges: the head as given, the rows
// gathered into INSERT lines, the row count check and the end. The lines
// break at the same rows however the rows arrived, since only this writer
// sees them all: after about 900000 bytes, or earlier where the next row
// would bring a line, counting the restore's doubling of backslashes, to
// the server's packet limit. Tells the context's progress of every line.
// Since every byte of the block passes here in order, its digest is taken
// here too.
class CTableBlockWriter : public CTableSink
{
public:
    // nEstimatedRows: the table's part of the context's rows expected, which
    // End replaces by its exact count.
    CTableBlockWriter(CByteSink& file, DumpContext& context, const std::string& strTable,
                      std::int64_t nEstimatedRows);

    void Begin(std::string_view head, std::string_view insertHead) override;
    // False, with "Сохранение отменено" in LastErrorOfThisThread(), when
    // the user cancelled.
    bool Row(std::string_view group) override;
    // As Row for each, but copies the rows of a line at once, as long as the
    // line cannot come near the packet limit.
    bool Rows(const RowRun& run);
    // The last line, the count check, the digest line and the block's end.
    bool End();

private:
    void StartLine();
    // Ends the line and hands it on whole, its buffer with it.
    void PassLine();
    bool LineWritten();

    CByteSink& m_script;
    // The block's bytes on their way to m_script; its digest line passes by.
    CDigestingSink m_file;
    DumpContext& m_context;
    const std::string& m_strTable;
    std::string m_insertHead;
    std::string m_statement;
    // Backslashes in m_statement before m_nCounted, once it could come near
    // the limit.
    std::size_t m_nBackslashes = 0;
    std::size_t m_nCounted = 0;
    bool m_bHasGroup = false;
    std::int64_t m_nRowsInLine = 0;
    std::int64_t m_nTableRows = 0;
    std::int64_t m_nEstimatedRows;
};
