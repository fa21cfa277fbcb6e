#pragma once

// ER_LOCK_WAIT_TIMEOUT: a row or metadata lock not had within the wait.
constexpr unsigned int kLockWaitTimeout = 1205;

// CR_SERVER_LOST: the connection went while the statement ran, which the
// server may still have run to its end.
constexpr unsigned int kLostDuringStatement = 2013;

// ER_TABLEACCESS_DENIED_ERROR, ER_DBACCESS_DENIED_ERROR and
// ER_SPECIFIC_ACCESS_DENIED_ERROR: a privilege missing on a table, on the
// database, or of another kind.
constexpr unsigned int kTableAccessDenied = 1142;
constexpr unsigned int kDatabaseAccessDenied = 1044;
constexpr unsigned int kSpecificAccessDenied = 1227;
