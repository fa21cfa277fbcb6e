#include "archive/save/tableplan.h"

#include "archive/common/servererrors.h"
#include "archive/save/querysent.h"
#include "archive/save/savetuning.h"
#include "archive/save/tablefailure.h"
#include "archive/script/scriptformat.h"
#include "db/mysqlresult.h"
#include "db/mysqlrow.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <map>
#include <optional>
#include <utility>
#include <vector>
#include <string_view>

namespace {

// More ranges cost more statements than they win.
constexpr std::int64_t kMaxPieces = 4096;

// Wide enough for the span of any BIGINT, signed or not.
using Wide = __int128;

// Takes an optional minus and decimal digits only; empty text, a lone minus or any other character
// fails, which the caller takes as a reason not to split.
bool ParseWide(std::string_view text, Wide& value)
{
    bool bNegative = text.starts_with('-');
    if (bNegative)
        text.remove_prefix(1);
    if (text.empty())
        return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    if (bNegative)
        value = -value;
    return true;
}

// Collects the digits from the last to the first and reverses them. A negative value is never
// negated as a whole: its remainders are negative too, so each is negated alone. -12 gives '2',
// '1', '-', and so "-12".
std::string WideText(Wide value)
{
    bool bNegative = value < 0;
    std::string digits;
    do {
        int digit = static_cast<int>(value % 10);
        digits.push_back(static_cast<char>('0' + (bNegative ? -digit : digit)));
        value /= 10;
    } while (value != 0);
    if (bNegative)
        digits.push_back('-');
    return {digits.rbegin(), digits.rend()};
}

// Text without a leading number, or one out of range, leaves the 0 set here.
std::int64_t ToInt64(std::string_view text)
{
    std::int64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

struct TableFacts
{
    std::int64_t nRows = 0;
    std::int64_t nBytes = 0;
    std::vector<std::string> key;
    // Readers of its ranges can share one moment only through snapshots,
    // which InnoDB alone keeps; any other engine's table is read whole.
    bool bSnapshots = false;
};

// The unique keys whose every column is whole and NOT NULL: the primary
// key first, then the others by name, so that every save picks the same.
// Names are compared as bytes, so that the rows of each key come together.
bool ReadKeys(CMySQLConnection& connection, std::map<std::string, TableFacts, std::less<>>& facts)
{
    auto keys = QuerySent(connection, "SELECT TABLE_NAME, INDEX_NAME, COLUMN_NAME, NULLABLE, SUB_PART IS NULL "
                                      "FROM information_schema.STATISTICS "
                                      "WHERE TABLE_SCHEMA = DATABASE() AND NON_UNIQUE = 0 "
                                      "ORDER BY BINARY TABLE_NAME, INDEX_NAME <> 'PRIMARY', BINARY INDEX_NAME, "
                                      "SEQ_IN_INDEX");
    if (!keys)
        return false;
    std::string strTable;
    std::string strIndex;
    std::vector<std::string> columns;
    bool bUsable = true;
    // Runs when a key's rows have ended. The first usable key of a table wins, since a later one
    // finds key already filled; with the query's order that is the primary key if it qualifies.
    // The call before the first row finds no columns and stores nothing.
    auto close = [&] {
        auto it = facts.find(strTable);
        if (it != facts.end() && it->second.key.empty() && bUsable && !columns.empty())
            it->second.key = columns;
    };
    while (keys->Fetch()) {
        auto row = keys->GetRow();
        if (!row)
            continue;
        if (row->GetBytes(0) != strTable || row->GetBytes(1) != strIndex) {
            close();
            strTable = row->GetBytes(0);
            strIndex = row->GetBytes(1);
            columns.clear();
            bUsable = true;
        }
        columns.emplace_back(row->GetBytes(2));
        // One nullable or prefix-indexed column rules out the whole key: NULLABLE is empty for a
        // NOT NULL column, and the last field is 1 when the column is indexed in full.
        bUsable = bUsable && row->GetBytes(3).empty() && row->GetBytes(4) == "1";
    }
    // No further row follows the last key to close it.
    close();
    return connection.GetError().empty();
}

// The ends of a key's first column; bInteger is false unless it is an
// integer column with rows.
struct KeyEnds
{
    Wide low = 0;
    Wide high = 0;
    bool bInteger = false;
};

// A statement of a table's key ends, its number first.
std::string KeyEndsStatement(std::size_t nTable, const std::string& strColumn, const std::string& strTable)
{
    std::string column;
    AppendName(column, strColumn);
    return NamedStatement("SELECT " + std::to_string(nTable) + ", MIN(" + column + "), MAX(" + column + ") FROM ",
                          strTable);
}

// The ends of the key's first column. False on a server error.
bool ReadKeyEnds(CMySQLConnection& connection, std::string_view head, const std::string& strColumn,
                 const std::string& strTable, KeyEnds& ends)
{
    auto read = QuerySent(connection, std::string(head) + KeyEndsStatement(0, strColumn, strTable));
    if (!read || !read->Fetch())
        return false;
    if (read->GetColumnKind(1) != EColumnKind::Integer)
        return true;
    auto row = read->GetRow();
    ends.bInteger = row && ParseWide(row->GetBytes(1), ends.low) && ParseWide(row->GetBytes(2), ends.high);
    return true;
}

// The key ends of many tables, read kEndsAtOnce in one statement, since a
// statement each took longer than the save's reading of many small tables
// (300 tables: 23 ms on one connection before any piece was read). Where a
// statement fails or its ends are not all integers, those tables are left
// to be read one by one, which tells a table locked or gone as for any.
void ReadManyKeyEnds(CMySQLConnection& connection, std::string_view head,
                     const std::vector<std::pair<std::string, std::string>>& tableKeys,
                     std::vector<std::optional<KeyEnds>>& ends)
{
    constexpr std::size_t kEndsAtOnce = 128;
    ends.assign(tableKeys.size(), std::nullopt);
    for (std::size_t nFirst = 0; nFirst + 1 < tableKeys.size(); nFirst += kEndsAtOnce) {
        const std::size_t nEnd = std::min(tableKeys.size(), nFirst + kEndsAtOnce);
        std::string statement(head);
        for (std::size_t i = nFirst; i < nEnd; ++i)
            statement += (i == nFirst ? "" : " UNION ALL ") + KeyEndsStatement(i, tableKeys[i].second, tableKeys[i].first);
        auto read = QuerySent(connection, statement);
        if (!read || read->GetColumnKind(1) != EColumnKind::Integer)
            continue;
        std::vector<std::optional<KeyEnds>> found(nEnd - nFirst);
        while (read->Fetch()) {
            auto row = read->GetRow();
            const std::int64_t n = row ? ToInt64(row->GetBytes(0)) : -1;
            if (n < static_cast<std::int64_t>(nFirst) || n >= static_cast<std::int64_t>(nEnd))
                continue;
            KeyEnds& each = found[static_cast<std::size_t>(n) - nFirst].emplace();
            each.bInteger = ParseWide(row->GetBytes(1), each.low) && ParseWide(row->GetBytes(2), each.high);
        }
        if (connection.GetError().empty() && std::ranges::all_of(found, [](const auto& e) { return e.has_value(); }))
            std::ranges::move(found, ends.begin() + static_cast<std::ptrdiff_t>(nFirst));
    }
}

// Ranges of the key's first column between its ends, equal in width.
void CutRanges(const std::string& column, Wide low, Wide high, std::int64_t nPieces, TablePlan& plan)
{
    Wide span = high - low + 1;
    Wide n = std::min<Wide>(nPieces, span);
    if (n < 2)
        return;
    plan.ranges.clear();
    std::string previous;
    for (Wide i = 1; i <= n; ++i) {
        std::string bound = i < n ? WideText(low + span * i / n) : std::string();
        std::string range = " WHERE ";
        if (!previous.empty())
            range += column + " >= " + previous + (bound.empty() ? "" : " AND ");
        if (!bound.empty())
            range += column + " < " + bound;
        plan.ranges.push_back(std::move(range));
        previous = std::move(bound);
    }
}

// What a sample of the table finds, for a table the server's statistics may
// have left behind its data (a bulk load by another client is counted only
// later, if at all): its rows, those of kSampleSlices thin slices of the
// key spread over its range, counted on the key and scaled to the range;
// the width of a row, of its first kWidthRows as they come from the server.
struct TableSample
{
    std::int64_t nRows = 0;
    std::int64_t nRowBytes = 0;
};

bool SampleTable(CMySQLConnection& connection, std::string_view head, const std::string& column, const std::string& strTable, Wide low,
                 Wide high, TableSample& sample)
{
    constexpr Wide kSampleSlices = 16;
    constexpr Wide kSampleShare = 1024;
    constexpr int kWidthRows = 16;
    Wide span = high - low + 1;
    Wide slice = std::max<Wide>(1, span / (kSampleSlices * kSampleShare));
    std::string slices;
    for (Wide i = 0; i < kSampleSlices; ++i) {
        Wide from = low + span * i / kSampleSlices;
        slices += (slices.empty() ? "(" : " OR (") + column + " >= " + WideText(from) + " AND " + column + " < " +
                  WideText(from + slice) + ")";
    }
    auto counted = QuerySent(connection, NamedStatement(std::string(head) + "SELECT COUNT(*) FROM ", strTable, " WHERE " + slices));
    if (!counted || !counted->Fetch())
        return false;
    auto count = counted->GetRow();
    Wide nRows = count ? ToInt64(count->GetBytes(0)) * span / std::min(span, slice * kSampleSlices) : 0;
    sample.nRows = static_cast<std::int64_t>(std::min<Wide>(std::numeric_limits<std::int64_t>::max(), nRows));
    // Streamed, so that rows of many MB are held one at a time.
    auto first = QuerySent(connection,
                           NamedStatement(std::string(head) + "SELECT * FROM ", strTable, " LIMIT " + std::to_string(kWidthRows)),
                           CMySQLConnection::EResultMode::Streamed);
    if (!first)
        return false;
    std::int64_t nWidth = 0;
    int nWidthRows = 0;
    while (first->Fetch()) {
        auto row = first->GetRow();
        if (!row)
            continue;
        ++nWidthRows;
        for (int i = 0; i < row->GetFieldCount(); ++i)
            nWidth += std::max(0L, row->GetLength(i)) + 1;
    }
    sample.nRowBytes = nWidth / std::max(1, nWidthRows);
    return connection.GetError().empty();
}

// Cuts the table into ranges of its key's first column by its estimated
// data, unless the estimate cannot be right: fewer than half the rows the
// key's range holds room for, or fewer bytes than InnoDB keeps for each of
// its rows; then a sample of the table itself decides. A table another
// client holds locked meanwhile is not waited for where the estimate alone
// would read it whole: it is read whole.
// The head of the statements on a table the estimate would read whole.
constexpr std::string_view kNoLockWait = "SET STATEMENT lock_wait_timeout = 0 FOR ";

std::int64_t PieceBytes()
{
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(GetSaveTuning().nPieceBytes));
}

bool SplitByFirstColumn(CMySQLConnection& connection, const std::string& strColumn, std::int64_t nRows,
                        std::int64_t nBytes, const std::optional<KeyEnds>& known, TablePlan& plan)
{
    // A record's header, transaction id and roll pointer.
    constexpr std::int64_t kLeastRowBytes = 18;
    const std::int64_t nPieceBytes = PieceBytes();
    std::string column;
    AppendName(column, strColumn);
    const std::string_view head = nBytes < 2 * nPieceBytes ? kNoLockWait : "";
    auto locked = [&] { return connection.GetErrorNumber() == kLockWaitTimeout; };
    KeyEnds ends;
    if (known)
        ends = *known;
    else if (!ReadKeyEnds(connection, head, strColumn, plan.strName, ends))
        return locked();
    const Wide low = ends.low, high = ends.high;
    if (!ends.bInteger || high - low < 1)
        return true;
    const Wide span = high - low + 1;
    const bool bStale = 2 * Wide(nRows) < span || nBytes < nRows * kLeastRowBytes;
    if (bStale && span * kLeastRowBytes >= 2 * nPieceBytes) {
        TableSample sample;
        if (!SampleTable(connection, head, column, plan.strName, low, high, sample))
            return locked();
        plan.bWideRows = sample.nRowBytes >= static_cast<std::int64_t>(GetSaveTuning().nWideRowBytes);
        if (plan.bWideRows)
            return true;
        nBytes = static_cast<std::int64_t>(std::min<Wide>(std::numeric_limits<std::int64_t>::max(),
                                                          std::max<Wide>(nBytes, Wide(sample.nRows) * sample.nRowBytes)));
    }
    CutRanges(column, low, high, std::min(kMaxPieces, nBytes / nPieceBytes), plan);
    return true;
}

}  // namespace

bool PlanTables(CMySQLConnection& connection, const std::vector<std::string>& tables, bool bSplit,
                std::vector<TablePlan>& plans)
{
    std::map<std::string, TableFacts, std::less<>> facts;
    for (const std::string& table : tables)
        facts[table];
    auto sizes = QuerySent(connection, "SELECT TABLE_NAME, TABLE_ROWS, DATA_LENGTH, ENGINE FROM information_schema.TABLES "
                                       "WHERE TABLE_SCHEMA = DATABASE()");
    if (!sizes)
        return ListingFailure(connection);
    while (sizes->Fetch()) {
        auto row = sizes->GetRow();
        if (!row)
            continue;
        auto it = facts.find(row->GetBytes(0));
        if (it == facts.end())
            continue;
        it->second.nRows = ToInt64(row->GetBytes(1));
        it->second.nBytes = ToInt64(row->GetBytes(2));
        it->second.bSnapshots = row->GetBytes(3) == "InnoDB";
    }
    if (!ReadKeys(connection, facts))
        return ListingFailure(connection);

    const auto nWideRowBytes = static_cast<std::int64_t>(GetSaveTuning().nWideRowBytes);
    auto wide = [&](const TableFacts& known) {
        return known.nBytes / std::max<std::int64_t>(1, known.nRows) >= nWideRowBytes;
    };
    auto mayCut = [&](const TableFacts& known) {
        return bSplit && known.bSnapshots && !known.key.empty() && !wide(known);
    };
    // The tables the estimate would read whole, whose ends are read together.
    std::vector<std::pair<std::string, std::string>> small;
    for (const std::string& table : tables)
        if (const TableFacts& known = facts[table]; mayCut(known) && known.nBytes < 2 * PieceBytes())
            small.emplace_back(table, known.key.front());
    std::vector<std::optional<KeyEnds>> smallEnds;
    ReadManyKeyEnds(connection, kNoLockWait, small, smallEnds);

    plans.clear();
    std::size_t nSmall = 0;
    for (const std::string& table : tables) {
        const TableFacts& known = facts[table];
        std::optional<KeyEnds> ends;
        if (nSmall < small.size() && small[nSmall].first == table)
            ends = smallEnds[nSmall++];
        TablePlan plan;
        plan.strName = table;
        plan.nEstimatedRows = known.nRows;
        for (const std::string& column : known.key) {
            plan.strOrder += plan.strOrder.empty() ? " ORDER BY " : ", ";
            AppendName(plan.strOrder, column);
        }
        plan.bWideRows = wide(known);
        if (mayCut(known) && !SplitByFirstColumn(connection, known.key.front(), known.nRows, known.nBytes, ends, plan))
            return TableFailure(connection, table);
        plans.push_back(std::move(plan));
    }
    return true;
}
