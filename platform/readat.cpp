/*
 * Loops over pread, since one call may return fewer bytes than asked before the file ends.
 */
#include "platform/readat.h"

#include "platform/fileexception.h"

#include <cerrno>
#include <unistd.h>

std::size_t ReadAt(int fd, char* pBuffer, std::size_t nCount, std::int64_t nOffset, const std::string& strFileName)
{
    std::size_t nRead = 0;
    while (nRead < nCount) {
        // Buffer and offset advance together: after 300 of 1000 bytes, the next call asks for 700
        // at nOffset + 300.
        ssize_t n = ::pread(fd, pBuffer + nRead, nCount - nRead, nOffset + static_cast<std::int64_t>(nRead));
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw CFileException(strFileName, errno);
        }
        nRead += static_cast<std::size_t>(n);
    }
    return nRead;
}
