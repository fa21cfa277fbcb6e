#pragma once

// ER_LOCK_WAIT_TIMEOUT: a row or metadata lock not had within the wait.
constexpr unsigned int kLockWaitTimeout = 1205;

// CR_SERVER_LOST: the connection went while the statement ran, which the
// server may still have run to its end.
constexpr unsigned int kLostDuringStatement = 2013;
