#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CMySQLConnection;

// How a table is read: in the order of its unique, not-null key (empty for
// a table without one, read in the server's order), in one piece or in key
// ranges that follow each other in that order.
struct TablePlan
{
    std::string strName;
    // " ORDER BY ..." or empty.
    std::string strOrder;
    // One " WHERE ..." condition per piece; a single empty one reads the
    // table whole.
    std::vector<std::string> ranges{std::string()};
    // The server's estimate, until the rows are counted.
    std::int64_t nEstimatedRows = 0;
    // Its rows are estimated at SaveTuning::nWideRowBytes or more on
    // average: it is read whole.
    bool bWideRows = false;
};

// Plans the tables of the connection's database. With bSplit, a table the
// server estimates at two pieces of data or more, of rows not wide, and
// whose key starts with an integer column is cut into ranges of that
// column; a table whose estimate its key's range or its row count belie
// (a load the server has not counted yet) is sampled on that key instead. False, with g_strLastError set, on a
// server error.
bool PlanTables(CMySQLConnection& connection, const std::vector<std::string>& tables, bool bSplit,
                std::vector<TablePlan>& plans);
