/*
 * Gives a test a scratch directory and small helpers to write, read and list files. CTempDir
 * changes the current directory of the whole process, so relative names land in it; nested ones
 * must end in reverse order.
 */
#include "tests/support/tempdir.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

std::string MakeTempDirectory()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tolmarin-XXXXXX").string();
    // mkdtemp writes the final name over the X's, so it needs a writable, zero-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data()))
        throw std::runtime_error("mkdtemp failed");
    return buffer.data();
}

CTempDir::CTempDir() : m_strPath(MakeTempDirectory())
{
    m_strPrevious = std::filesystem::current_path().string();
    std::filesystem::current_path(m_strPath);
}

CTempDir::~CTempDir()
{
    // Errors go to ec, as a destructor must not throw. The directory is left before it is removed.
    std::error_code ec;
    std::filesystem::current_path(m_strPrevious, ec);
    std::filesystem::remove_all(m_strPath, ec);
}

std::string ReadFileBytes(const std::string& path)
{
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFileBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool FileExists(const std::string& path)
{
    return std::filesystem::exists(path);
}

std::string ListDirectory(const std::string& path)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order.
    std::sort(names.begin(), names.end());
    std::string out;
    for (const auto& name : names)
        out += name + "\n";
    return out;
}
