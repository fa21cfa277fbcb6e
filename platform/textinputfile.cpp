#include "platform/textinputfile.h"

#include "platform/filelock.h"

#include <fcntl.h>
#include <sys/stat.h>

bool CTextInputFile::Open(const std::string& strFileName)
{
    m_strFileName = strFileName;
    CUniqueFd fd(::open(strFileName.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.IsValid() || !TryLockFileExclusive(fd.Get()))
        return false;
    m_fd = std::move(fd);
    m_input.emplace(m_fd.Get(), 0, CTextRangeInput::kToEndOfFile, m_strFileName);
    struct stat st {};
    m_nSize = ::fstat(m_fd.Get(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
    return true;
}

bool CTextInputFile::ReadLine(std::string& strLine)
{
    if (m_input)
        return m_input->ReadLine(strLine);
    strLine.clear();
    return false;
}
