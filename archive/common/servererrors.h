#pragma once

// ER_LOCK_WAIT_TIMEOUT: a row or metadata lock not had within the wait.
constexpr unsigned int kLockWaitTimeout = 1205;
