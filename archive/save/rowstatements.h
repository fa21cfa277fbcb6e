#pragma once

#include <string>

class CMySQLConnection;

// The statements that read a table's rows and write them back: the SELECT
// (without its range and order) and the head of the INSERT lines.
struct RowStatements
{
    std::string select;
    std::string insertHead;
};

// Reads them from the table's columns, once per table and connection: the
// ranges a connection reads of a table share them. False, with the reason
// in LastErrorOfThisThread(), on a server error.
bool ReadRowStatements(CMySQLConnection& connection, const std::string& strTable, RowStatements& statements);
