#pragma once

#include <stdexcept>
#include <string>

// The platform's file error: a failed read or write of a named file. It
// travels to the framework layer; archive code never catches it.
class CFileException : public std::runtime_error
{
public:
    CFileException(const std::string& strFileName, int nErrno);

    const std::string& GetFileName() const { return m_strFileName; }
    int GetErrno() const { return m_nErrno; }

private:
    std::string m_strFileName;
    int m_nErrno;
};
