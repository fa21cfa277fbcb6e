#pragma once

#include <cstddef>

class CMySQLConnection;
struct SharedSave;

// Takes the pieces in order, as long as no more are read ahead than there
// are readers, and reads each into its spool; a reader left alone with a
// table reads its ranges in turn.
void ReadPieces(SharedSave& shared, CMySQLConnection& connection, std::size_t nPacketLimit);
