#include "platform/textinputfile.h"

#include "platform/fileexception.h"
#include "platform/filelock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool CTextInputFile::Open(const std::string& strFileName)
{
    m_strFileName = strFileName;
    CUniqueFd fd(::open(strFileName.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.IsValid() || !TryLockFileExclusive(fd.Get()))
        return false;
    m_fd = std::move(fd);
    m_buffer = std::make_unique<char[]>(kBufferSize);
    m_nPos = m_nEnd = 0;
    m_nRead = 0;
    struct stat st {};
    m_nSize = ::fstat(m_fd.Get(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
    return true;
}

bool CTextInputFile::ReadLine(std::string& strLine)
{
    strLine.clear();
    bool bAny = false;
    for (;;) {
        if (m_nPos == m_nEnd && !Refill())
            return bAny;
        bAny = true;
        const char* begin = m_buffer.get() + m_nPos;
        std::size_t available = m_nEnd - m_nPos;
        const void* lf = std::memchr(begin, '\n', available);
        if (!lf) {
            strLine.append(begin, available);
            m_nPos = m_nEnd;
            continue;
        }
        std::size_t length = static_cast<const char*>(lf) - begin;
        strLine.append(begin, length);
        m_nPos += length + 1;
        if (!strLine.empty() && strLine.back() == '\r')
            strLine.pop_back();
        return true;
    }
}

bool CTextInputFile::Refill()
{
    for (;;) {
        ssize_t n = ::read(m_fd.Get(), m_buffer.get(), kBufferSize);
        if (n >= 0) {
            m_nPos = 0;
            m_nEnd = static_cast<std::size_t>(n);
            m_nRead += n;
            return n > 0;
        }
        if (errno != EINTR)
            throw CFileException(m_strFileName, errno);
    }
}
