#include "platform/textinputfile.h"

#include "platform/filelock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

bool CTextInputFile::Open(const std::string& strFileName)
{
    m_strFileName = strFileName;
    m_strFailureReason.clear();
    m_input.reset();
    // Not blocking, so that a FIFO with no writer opens at once and its
    // reader can refuse it; reads block again.
    CUniqueFd fd(::open(strFileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd.IsValid() || ::fcntl(fd.Get(), F_SETFL, 0) != 0 || ::fstat(fd.Get(), &st) != 0) {
        m_strFailureReason = std::strerror(errno);
        return false;
    }
    // A directory opens, but every read of it fails.
    if (S_ISDIR(st.st_mode)) {
        m_strFailureReason = std::strerror(EISDIR);
        return false;
    }
    if (!TryLockFileExclusive(fd.Get())) {
        m_strFailureReason = kFileLockedReason;
        return false;
    }
    m_bytes.emplace(fd.Get(), m_strFileName);
    // A device or a FIFO is read as it is, and only once.
    if (S_ISREG(st.st_mode) && !m_bytes->FindFrames(m_strFailureReason)) {
        m_bytes.reset();
        return false;
    }
    m_fd = std::move(fd);
    m_input.emplace(*m_bytes, 0, CTextRangeInput::kToEndOfFile);
    m_nSize = m_bytes->IsCompressed() ? m_bytes->GetPlainSize() : static_cast<std::int64_t>(st.st_size);
    return true;
}

bool CTextInputFile::ReadLine(std::string& strLine)
{
    if (m_input)
        return m_input->ReadLine(strLine);
    strLine.clear();
    return false;
}
