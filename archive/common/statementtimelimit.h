#pragma once

class CMySQLConnection;

// A server's limit on how long one statement may run (MariaDB's
// max_statement_time, meant for runaway queries) would cut short the read
// of a large table or a restore's row count: it is lifted for the session.
// A server without it (MySQL) is left as it is. False, with the
// connection's error, when the server refuses.
bool LiftStatementTimeLimit(CMySQLConnection& connection);
