#pragma once

// Takes the advisory exclusive lock that Tolmarin processes use on the
// script, without waiting. False when another process holds it.
bool TryLockFileExclusive(int fd);
