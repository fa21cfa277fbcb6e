#pragma once

#include <string>

// A fresh directory that is the current directory while it lives, and is
// removed with its contents afterwards.
class CTempDir
{
public:
    CTempDir();
    ~CTempDir();
    const std::string& Path() const { return m_strPath; }
    std::string File(const std::string& name) const { return m_strPath + "/" + name; }

private:
    std::string m_strPath;
    std::string m_strPrevious;
};

// A fresh, empty directory under the temporary directory; the caller removes it.
std::string MakeTempDirectory();

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
// Names in the directory, sorted.
std::string ListDirectory(const std::string& path);
