#pragma once

#include <cstddef>

class CMySQLConnection;

// Sets up a connection's session for reading tables into a script and reads
// the server's packet limit into nPacketLimit. False on a server error.
bool PrepareSaveSession(CMySQLConnection& connection, std::size_t& nPacketLimit);
