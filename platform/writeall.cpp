/*
 * Drops the written prefix after each write, so a short write goes on with the rest and an
 * interrupted one is repeated.
 */
#include "platform/writeall.h"

#include "platform/fileexception.h"

#include <cerrno>
#include <unistd.h>

void WriteAll(int fd, std::string_view bytes, const std::string& strFileName)
{
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw CFileException(strFileName, errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}
