#pragma once

#include <cstddef>
#include <string>

class CMySQLConnection;
struct SharedSave;

enum class EJoined
{
    InMoment,
    // This reader reads every range of the table.
    Alone,
    // Another reader reads the range this one took.
    GaveUp,
    // The reason is set, unless the save was stopped.
    Failed
};

// Opens this reader's snapshot in the moment of the table of nPiece, its
// first range of that table, and takes the table's metadata lock, held
// until the reader leaves the table.
EJoined JoinTableMoment(SharedSave& shared, CMySQLConnection& connection, std::size_t nPiece);

// A table read whole on one connection: its metadata lock first, as in
// DumpTable.
bool BeginWholeTable(CMySQLConnection& connection, const std::string& strTable);
