#pragma once

#include "platform/siblingnames.h"

// Removes the temporaries that saves of the target left when they died: files
// in the directory nDirFd with the target's temporary names whose lock no live
// writer holds. The lock is taken before a name goes, and a writer checks that
// its temporary still has its name once it holds the lock, so a temporary just
// being created is never lost.
void RemoveStaleTemporaries(int nDirFd, const CSiblingNames& names);
