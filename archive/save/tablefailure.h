#pragma once

#include <string>

class CMySQLConnection;

// Set g_strLastError to the reason a table could not be saved: the
// connection's last error, or the given reason; return false.
bool TableFailure(const CMySQLConnection& connection, const std::string& strTable);
bool TableFailure(const std::string& strTable, const std::string& strWhy);
// The same for the list of the tables and what the server knows of them.
bool ListingFailure(const CMySQLConnection& connection);
