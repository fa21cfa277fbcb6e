#pragma once

class CMySQLConnection;

// The connections the server would still take beyond a tenth of its
// max_connections, which are left for other clients; at least 0. The
// save's own first connection is counted as taken.
long ServerConnectionRoom(CMySQLConnection& connection);
