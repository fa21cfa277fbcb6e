#pragma once

#include "archive/restore/restoreplan.h"

#include <cstddef>
#include <vector>

// Whether the block's rows may be cut into pieces: it is splittable and,
// on more than two cores, its table has no AUTO_INCREMENT column. InnoDB
// moves the table's counter under one latch for every row given such a
// value, on every connection, so on many cores such rows load faster whole
// (15 cores, recorder shape, 2.5 M rows, its largest table in pieces on 8
// connections: 6.3-6.4 s at four times the server's CPU, whole 5.6-5.8 s;
// with only a primary key 5.2-5.3 s against 4.3-4.5 s, and slower in pieces
// on 2, 3 or 4 connections too), while without that column the same tables
// load faster in pieces, secondary keys built after or not (3.4-3.6 s
// against 5.5-5.6 s). On two cores, server included, pieces pay either way:
// a table loaded whole leaves one of them idle (recorder 5.2-6.6 s in pieces
// against 6.6-7.1 s whole).
bool MayCut(const PlannedBlock& block);
bool MayCut(const PlannedBlock& block, unsigned cores);

// The rows of the blocks that MayCut cut for nSessions sessions that take the
// pieces in script order: a piece is a share of the work still left after
// its start, down to the spacing of the cuts, so that the first pieces are
// large and the last ones small enough that the sessions end close together.
// One list of pieces per block; an empty one for a block that runs whole.
std::vector<std::vector<ScriptRange>> CutPieces(const std::vector<PlannedBlock>& blocks, std::size_t nSessions);
