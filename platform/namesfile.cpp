/*
 * Compares device and inode numbers; a symlink counts as itself, so a link to the open file does
 * not match.
 */
#include "platform/namesfile.h"

#include <fcntl.h>
#include <sys/stat.h>

bool NamesFile(int nDirFd, const char* name, int fd)
{
    struct stat held {}, named {};
    return ::fstat(fd, &held) == 0 && ::fstatat(nDirFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}
