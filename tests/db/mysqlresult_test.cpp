/*
 * Runs queries on a test server and checks what a result reports about its columns and rows. Fetch
 * moves to the next row and GetRow hands out the current one, so the tests read values only after
 * a successful Fetch. Refusals show in return values, and for a closed result also in captured
 * trace text.
 */
#include "db/mysqlconnection.h"
#include "db/mysqlresult.h"
#include "db/mysqlrow.h"
#include "tests/support/testserver.h"
#include "tests/support/tracecapture.h"

#include <gtest/gtest.h>

namespace {

// One column of the test table; its SQL text goes into CREATE TABLE verbatim, so it may carry a
// length or value list.
struct TypeCase
{
    const char* column;
    int type;
    bool quoted;
};

}  // namespace

TEST(MySQLResult, ReportsTypeCodesAndQuotesExactlyTheListedOnes)
{
    CScratchDatabase db("tdb_types");
    // Several SQL types share a code: BLOB and TEXT give 252, while CHAR, ENUM and SET give 254.
    const std::vector<TypeCase> cases = {
        {"TINYINT", 1, false},      {"SMALLINT", 2, false},      {"INT", 3, false},
        {"FLOAT", 4, false},        {"DOUBLE", 5, false},        {"TIMESTAMP NULL", 7, true},
        {"BIGINT", 8, false},       {"MEDIUMINT", 9, false},     {"DATE", 10, true},
        {"TIME", 11, true},         {"DATETIME", 12, true},      {"YEAR", 13, false},
        {"BIT(3)", 16, false},      {"DECIMAL(10,2)", 246, false}, {"BLOB", 252, true},
        {"TEXT", 252, true},        {"VARCHAR(10)", 253, true},  {"CHAR(3)", 254, true},
        {"ENUM('a','b')", 254, true}, {"SET('x','y')", 254, true}, {"GEOMETRY", 255, false},
    };
    std::string create = "CREATE TABLE t (";
    // Column i is named c followed by i, so one index finds both the field and its case: "c0
    // TINYINT, c1 SMALLINT".
    for (std::size_t i = 0; i < cases.size(); ++i)
        create += (i ? ", c" : "c") + std::to_string(i) + " " + cases[i].column;
    Exec(db.Admin(), create + ")");

    // The table has no rows; the column types must be known without a Fetch.
    auto result = db.Admin().Query("SELECT * FROM t", -1);
    ASSERT_NE(result, nullptr);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(result->GetFieldType(static_cast<int>(i)), cases[i].type) << cases[i].column;
        EXPECT_EQ(result->IsQuotedField(static_cast<int>(i)), cases[i].quoted) << cases[i].column;
    }
    // With 21 cases the valid indexes are 0 to 20, so 21 is the first one outside. An open result
    // answers 0 there, a closed one -1.
    int past = static_cast<int>(cases.size());
    EXPECT_EQ(result->GetFieldType(past), 0);
    EXPECT_FALSE(result->IsQuotedField(past));
    EXPECT_EQ(result->GetFieldType(-1), 0);
}

TEST(MySQLResult, FetchWalksTheRowsAndEndsWithNoRow)
{
    auto connection = AdminConnection();
    auto result = connection->Query("SELECT 1 UNION SELECT 2 UNION SELECT 3", -1);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->GetRow(), nullptr) << "no row before the first fetch";
    EXPECT_EQ(result->GetRowCount(), 3);
    // Joining the values checks their order and their number in one comparison.
    std::string seen;
    while (result->Fetch()) {
        auto row = result->GetRow();
        ASSERT_NE(row, nullptr);
        seen += row->GetValue(0);
    }
    EXPECT_EQ(seen, "123");
    EXPECT_FALSE(result->Fetch());
    EXPECT_EQ(result->GetRow(), nullptr);
}

TEST(MySQLResult, ValuesOutliveTheirRowUntilTheResultCloses)
{
    auto connection = AdminConnection();
    auto result = connection->Query("SELECT 'first' UNION SELECT 'second'", -1);
    ASSERT_TRUE(result->Fetch());
    // Kept across the next Fetch: a result that reused one buffer for its rows would change this
    // text.
    const char* first = result->GetRow()->GetValue(0);
    ASSERT_TRUE(result->Fetch());
    EXPECT_STREQ(first, "first");
}

TEST(MySQLResult, ClosedResultRefusesWithItsDiagnostics)
{
    auto connection = AdminConnection();
    auto result = connection->Query("SELECT 1", -1);
    ASSERT_NE(result, nullptr);
    result->Close();
    CTraceCapture capture;
    EXPECT_FALSE(result->Fetch());
    EXPECT_EQ(result->GetRow(), nullptr);
    EXPECT_EQ(result->GetRowCount(), -1);
    EXPECT_EQ(result->GetFieldType(0), -1);
    EXPECT_FALSE(result->IsQuotedField(0));
    // Five calls refuse but just two lines are written, so the other refusals must stay silent.
    EXPECT_EQ(capture.Text(), "Result is close\nResult is close\n");
    // A second Close must do no harm.
    result->Close();
}

TEST(MySQLResult, StreamedResultGivesTheSameRows)
{
    auto connection = AdminConnection();
    auto result = connection->Query("SELECT 'a', NULL UNION SELECT 'b', 2", -1, CMySQLConnection::EResultMode::Streamed);
    ASSERT_NE(result, nullptr);
    std::string seen;
    while (result->Fetch()) {
        auto row = result->GetRow();
        seen += row->GetValue(0);
        // SQL NULL comes back as a null pointer, which must not be appended to a string.
        seen += row->GetValue(1) ? row->GetValue(1) : "N";
    }
    EXPECT_EQ(seen, "aNb2");
    // An error would also end the loop, so the connection is asked whether one occurred.
    EXPECT_EQ(connection->GetError(), "");
}
