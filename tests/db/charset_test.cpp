/*
 * Checks that column values keep their exact bytes in both directions, whatever charset the column
 * has. Row 1 is stored through hex literals and shows the reading side; row 2 is stored as raw
 * quoted bytes and shows the writing side. Both rows are then read back and compared with the same
 * cases.
 */
#include "db/mysqlconnection.h"
#include "db/mysqlresult.h"
#include "db/mysqlrow.h"
#include "tests/support/testserver.h"

#include <gtest/gtest.h>

namespace {

struct CharsetCase
{
    const char* column;
    std::string bytes;  // as stored in the column's own charset
};

}  // namespace

TEST(Charset, ValuesPassBothWaysWithoutConversion)
{
    CScratchDatabase db("tdb_charset");
    // The binary case has to stay last: the loop that writes raw bytes stops one short of it, and
    // it is added as hex, because that statement is sent as zero-terminated text.
    const std::vector<CharsetCase> cases = {
        {"VARCHAR(20) CHARACTER SET latin1", "\xcf\xf0\xe8\xe2\xe5\xf2"},  // cp1251 bytes in latin1
        {"VARCHAR(20) CHARACTER SET cp1251", "\xcf\xf0\xe8\xe2\xe5\xf2"},
        {"VARCHAR(20) CHARACTER SET utf8mb4", "Привет 👋"},
        {"VARBINARY(300)", AllByteValues()},
    };
    std::string create = "CREATE TABLE t (id INT";
    for (std::size_t i = 0; i < cases.size(); ++i)
        create += ", c" + std::to_string(i) + " " + cases[i].column;
    Exec(db.Admin(), create + ")");

    // Read: stored through hex literals, which no charset setting touches.
    std::string insert = "INSERT INTO t VALUES (1";
    for (const auto& c : cases)
        insert += ", 0x" + Hex(c.bytes);
    Exec(db.Admin(), insert + ")");
    // Write: raw bytes in a quoted literal, as the script carries them.
    std::string raw = "INSERT INTO t VALUES (2";
    for (std::size_t i = 0; i + 1 < cases.size(); ++i)
        raw += ", '" + cases[i].bytes + "'";
    raw += ", 0x" + Hex(cases.back().bytes) + ")";
    db.Admin().Query(raw.c_str(), -1);
    ASSERT_EQ(db.Admin().GetError(), "");

    for (int id : {1, 2}) {
        auto result = db.Admin().Query(("SELECT * FROM t WHERE id = " + std::to_string(id)).c_str(), -1);
        ASSERT_TRUE(result && result->Fetch());
        auto row = result->GetRow();
        for (std::size_t i = 0; i < cases.size(); ++i) {
            // Column 0 is the id, so case i is in column i + 1.
            int col = static_cast<int>(i) + 1;
            EXPECT_EQ(Hex(std::string(row->GetValue(col), static_cast<std::size_t>(row->GetLength(col)))),
                      Hex(cases[i].bytes))
                << "row " << id << ", " << cases[i].column;
        }
    }
    // Here the server reports the stored bytes, so a conversion on writing that reading would undo
    // still shows. QueryRows returns its values in hex, hence the double Hex: byte CF is "CF" from
    // the server and "4346" here.
    auto stored = QueryRows(db.Admin(), "SELECT HEX(c0), HEX(c1), HEX(c2) FROM t WHERE id = 2");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0][0], Hex(Hex(cases[0].bytes)));
    EXPECT_EQ(stored[0][1], Hex(Hex(cases[1].bytes)));
    EXPECT_EQ(stored[0][2], Hex(Hex(cases[2].bytes)));
}
