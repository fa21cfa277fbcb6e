#pragma once

#include <string>

class CMySQLConnection;

// Sets g_strLastError to the reason a table could not be saved; returns false.
bool TableFailure(const CMySQLConnection& connection, const std::string& strTable);
