/*
 * Reads single rows and checks how NULL, empty text, embedded zero bytes and wrong indexes are
 * told apart. A row normally comes from GetRow after a Fetch; one built from null pointers stands
 * for the empty row.
 */
#include "db/mysqlconnection.h"
#include "db/mysqlresult.h"
#include "db/mysqlrow.h"
#include "tests/support/testserver.h"
#include "tests/support/tracecapture.h"

#include <gtest/gtest.h>

TEST(MySQLRow, NullValuesAndBadIndexes)
{
    auto connection = AdminConnection();
    // NULL gives a null pointer and length -1, an empty string a valid pointer and length 0.
    auto result = connection->Query("SELECT NULL, 'x', ''", -1);
    ASSERT_TRUE(result && result->Fetch());
    auto row = result->GetRow();
    EXPECT_EQ(row->GetFieldCount(), 3);

    CTraceCapture capture;
    EXPECT_EQ(row->GetValue(0), nullptr);
    EXPECT_EQ(row->GetLength(0), -1);
    EXPECT_STREQ(row->GetValue(1), "x");
    EXPECT_STREQ(row->GetValue(2), "");
    EXPECT_EQ(row->GetLength(2), 0);
    EXPECT_EQ(capture.Text(), "");

    EXPECT_EQ(row->GetValue(-1), nullptr);
    EXPECT_EQ(row->GetValue(3), nullptr);
    EXPECT_EQ(capture.Text(), "Index is not correctIndex is not correct");
}

TEST(MySQLRow, LengthCarriesZeroBytes)
{
    auto connection = AdminConnection();
    // The server takes the hex literal as the bytes 61 00 62; strlen would stop after the first.
    auto result = connection->Query("SELECT 0x610062", -1);
    ASSERT_TRUE(result && result->Fetch());
    auto row = result->GetRow();
    EXPECT_EQ(row->GetLength(0), 3);
    EXPECT_EQ(std::string(row->GetValue(0), 3), std::string("a\0b", 3));
}

TEST(MySQLRow, EmptyRowRefusesEveryAccess)
{
    CTraceCapture capture;
    {
        // The inner scope destroys the row before the captured text is compared.
        CMySQLRow row(nullptr, nullptr);
        EXPECT_TRUE(row.IsEmpty());
        EXPECT_EQ(row.GetValue(0), nullptr);
        EXPECT_EQ(row.GetFieldCount(), -1);
        row.Clear();
    }
    // Three refusals; the destructor of an empty row says nothing.
    EXPECT_EQ(capture.Text(), "Row is emptyRow is emptyRow is empty");
}
