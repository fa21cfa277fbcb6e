/*
 * Writes a text to stdout and flushes it at once, so that an error hidden by buffering still
 * reaches the caller.
 */
#include "app/standardoutput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

bool WriteStandardOutput(std::string_view text)
{
    if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0)
        return true;
    // Copied first, since fprintf may itself change errno.
    const int nErrno = errno;
    std::fprintf(stderr, "Tolmarin: ошибка записи в стандартный вывод: %s\n", std::strerror(nErrno));
    return false;
}
