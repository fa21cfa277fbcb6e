#pragma once

#include "platform/bytesink.h"
#include "platform/uniquefd.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Holds bytes, appended in order, until they can be written where they
// belong: the first ones in memory, up to a limit, the rest in an unnamed
// temporary file, which disappears with the spool or the process and never
// leaves a name behind. Failures raise CFileException naming the directory
// of the temporary file.
class CSpoolFile : public CByteSink
{
public:
    static constexpr std::size_t kDefaultMemoryLimit = 4 << 20;

    explicit CSpoolFile(std::string strDirectory, std::size_t nMemoryLimit = kDefaultMemoryLimit);
    CSpoolFile(const CSpoolFile&) = delete;
    CSpoolFile& operator=(const CSpoolFile&) = delete;

    void Write(std::string_view bytes) override;

    std::int64_t GetSize() const { return static_cast<std::int64_t>(m_memory.size()) + m_nFileSize; }

    // The bytes in order: first those in memory, then the file's
    // [0, GetFileSize()). The file is -1 until the memory is full.
    std::string_view GetMemory() const { return m_memory; }
    int GetFileFd() const { return m_file.Get(); }
    std::int64_t GetFileSize() const { return m_nFileSize; }

private:
    void CreateFile();

    std::string m_strDirectory;
    std::size_t m_nMemoryLimit;
    std::string m_memory;
    CUniqueFd m_file;
    std::int64_t m_nFileSize = 0;
};
