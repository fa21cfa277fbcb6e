#pragma once

#include <cstddef>

class CMySQLConnection;
class CTableSink;
struct RowStatements;
struct TablePlan;

// Reads range nRange of the table into the sink, with the block's head
// first when bHead, inside the transaction the caller opened. No row group
// is passed on that an INSERT line of nPacketLimit bytes could not carry
// alone. False, with the reason in LastErrorOfThisThread(), when a
// statement or the stream fails, a row is too large, or the sink stops it.
bool ReadTablePiece(CMySQLConnection& connection, const TablePlan& plan, const RowStatements& statements,
                    std::size_t nRange, bool bHead, std::size_t nPacketLimit, CTableSink& sink);
