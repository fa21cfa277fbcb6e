/*
 * Compares the device and inode in JOURNAL_STREAM with those of the descriptor; an unset or
 * malformed variable or a failed fstat gives false.
 */
#include "app/journalstream.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

bool IsJournalStream(int fd)
{
    const char* pszStream = std::getenv("JOURNAL_STREAM");
    unsigned long long nDevice = 0;
    unsigned long long nInode = 0;
    struct stat st {};
    return pszStream && std::sscanf(pszStream, "%llu:%llu", &nDevice, &nInode) == 2 && ::fstat(fd, &st) == 0 &&
           st.st_dev == nDevice && st.st_ino == nInode;
}
