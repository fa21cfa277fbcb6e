/*
 * Tries the lock without blocking, repeating the call when a signal interrupts it.
 */
#include "platform/filelock.h"

#include <cerrno>
#include <sys/file.h>

bool TryLockFileExclusive(int fd)
{
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}
