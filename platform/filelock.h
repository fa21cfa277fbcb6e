#pragma once

// Takes the advisory exclusive lock that Tolmarin processes use on the
// script, without waiting. False when another process holds it.
bool TryLockFileExclusive(int fd);

// Why a file could not be opened when another process holds that lock.
inline constexpr const char* kFileLockedReason = "файл открыт другим процессом Tolmarin";
