#pragma once

#include <string>
#include <vector>

class CByteSink;
class CMySQLConnection;
struct DumpContext;
struct TablePlan;

// Writes the blocks of the tables into the file in their order, byte for
// byte as DumpTable one after another would, while up to nReaders further
// connections read the tables' pieces (a small table whole, a large one in
// its key ranges) ahead, each into memory of its own; this thread only
// writes what they read, in order. All connections that read a table see
// it at one moment: once all of them have come, connection, which reads
// nothing, holds the table's read lock while they open their snapshots and
// take the table's metadata lock, after any client that held the table
// locked has let go; a client that asks for the table meanwhile goes first,
// and the moment is tried again, for a few seconds at most (SaveTuning). A
// table whose moment is not had by then (a client that holds it locked, or
// wrote it in a transaction still open, keeps the read lock waiting) is
// read by one reader, all its ranges in one snapshot, as DumpTable reads
// it, after the same wait for a lock holder. A range that fills its memory
// waits for its turn, so the save needs no more disk than the script. False,
// with g_strLastError set, when a table failed (the first failing one in
// table order) or the save was cancelled; a failed write raises
// CFileException once every connection has stopped.
bool DumpTablesAtOnce(const std::string& strDatabase, CMySQLConnection& connection, CByteSink& file,
                      const std::vector<TablePlan>& plans, DumpContext& context, unsigned nReaders);
