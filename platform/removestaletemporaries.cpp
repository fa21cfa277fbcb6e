/*
 * Scans a directory and unlinks the regular files that bear a temporary's name and whose lock can
 * be taken. Failures are passed over in silence, and the file stays for a later scan.
 */
#include "platform/removestaletemporaries.h"

#include "platform/filelock.h"
#include "platform/namesfile.h"
#include "platform/uniquefd.h"

#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct CDirCloser
{
    void operator()(DIR* dir) const { ::closedir(dir); }
};

void RemoveIfStale(int nDirFd, const char* name)
{
    // O_NONBLOCK keeps a FIFO under such a name from blocking the open; O_NOFOLLOW makes a symlink
    // fail it.
    CUniqueFd fd(::openat(nDirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    // The name is compared last, with the lock held, as it may have passed to another file since
    // the open.
    if (fd.IsValid() && ::fstat(fd.Get(), &st) == 0 && S_ISREG(st.st_mode) && TryLockFileExclusive(fd.Get()) &&
        NamesFile(nDirFd, name, fd.Get()))
        ::unlinkat(nDirFd, name, 0);
}

}  // namespace

void RemoveStaleTemporaries(int nDirFd, const CSiblingNames& names)
{
    // A description of its own, so that reading the entries leaves nDirFd as
    // it was.
    int listFd = ::openat(nDirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return;
    std::unique_ptr<DIR, CDirCloser> dir(::fdopendir(listFd));
    // Only a successful fdopendir takes over listFd; otherwise it is still ours to close.
    if (!dir) {
        ::close(listFd);
        return;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        if (names.IsTemporary(entry->d_name))
            RemoveIfStale(nDirFd, entry->d_name);
    }
}
