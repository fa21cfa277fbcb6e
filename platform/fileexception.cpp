/*
 * Builds the message from the file name and the system's error text.
 */
#include "platform/fileexception.h"

#include <cstring>

CFileException::CFileException(const std::string& strFileName, int nErrno)
    : std::runtime_error(strFileName + ": " + std::strerror(nErrno)),
      m_strFileName(strFileName),
      m_nErrno(nErrno)
{
}
