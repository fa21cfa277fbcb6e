/*
 * Times the bare cost of reading: one connection of its own streams each table in turn, adds up
 * the value lengths and keeps nothing. A negative byte count marks failure and stops the remaining
 * tables.
 */
#include "bench/streamfloor.h"

#include <cstdio>
#include <mysql.h>

long long ReadTablesStreamed(const std::string& strDatabase, unsigned int nPort, const std::vector<std::string>& tables,
                             long long& nRows)
{
    nRows = 0;
    MYSQL* mysql = mysql_init(nullptr);
    // Without this, "localhost" would mean the local socket and the port would be ignored.
    unsigned int protocol = MYSQL_PROTOCOL_TCP;
    mysql_optionsv(mysql, MYSQL_OPT_PROTOCOL, &protocol);
    mysql_optionsv(mysql, MYSQL_SET_CHARSET_NAME, "binary");
    long long bytes = 0;
    if (!mysql_real_connect(mysql, "localhost", "root", "", strDatabase.c_str(), nPort, nullptr, 0)) {
        bytes = -1;
    }
    for (const std::string& table : tables) {
        if (bytes < 0)
            break;
        std::string sql = "SELECT * FROM `" + table + "`";
        if (mysql_real_query(mysql, sql.data(), sql.size()) != 0) {
            bytes = -1;
            break;
        }
        // A streamed result must be read to its end and freed before the next query can run on
        // this connection.
        MYSQL_RES* result = mysql_use_result(mysql);
        if (!result) {
            bytes = -1;
            break;
        }
        unsigned int fields = mysql_num_fields(result);
        while (MYSQL_ROW row = mysql_fetch_row(result)) {
            unsigned long* lengths = mysql_fetch_lengths(result);
            // A NULL value adds nothing, though its row is still counted.
            for (unsigned int i = 0; i < fields; ++i)
                bytes += row[i] ? static_cast<long long>(lengths[i]) : 0;
            ++nRows;
        }
        // A stream that broke off reads fewer rows, and must not pass for a fast one.
        if (mysql_errno(mysql) != 0)
            bytes = -1;
        mysql_free_result(result);
    }
    // The error text belongs to the handle, so it is printed before the close.
    if (bytes < 0)
        std::fprintf(stderr, "floor: %s\n", mysql_error(mysql));
    mysql_close(mysql);
    return bytes;
}
