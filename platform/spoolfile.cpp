/*
 * Gathers bytes in memory up to the limit and creates the file only when a write goes beyond it.
 * From then on memory no longer grows, so memory followed by file keeps the order of the writes.
 */
#include "platform/spoolfile.h"

#include "platform/fileexception.h"
#include "platform/writeall.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

CSpoolFile::CSpoolFile(std::string strDirectory, std::size_t nMemoryLimit)
    : m_strDirectory(std::move(strDirectory)), m_nMemoryLimit(nMemoryLimit)
{
}

void CSpoolFile::Write(std::string_view bytes)
{
    if (!m_file.IsValid()) {
        // m_memory never exceeds the limit, so the subtraction cannot wrap. With a limit of 10 and
        // 8 held, a write of 5 puts 2 in memory and 3 in the file.
        std::size_t nFits = std::min(bytes.size(), m_nMemoryLimit - m_memory.size());
        m_memory.append(bytes.substr(0, nFits));
        bytes.remove_prefix(nFits);
        if (bytes.empty())
            return;
        CreateFile();
    }
    WriteAll(m_file.Get(), bytes, m_strDirectory);
    m_nFileSize += static_cast<std::int64_t>(bytes.size());
}

void CSpoolFile::CreateFile()
{
    m_file = CUniqueFd(::open(m_strDirectory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (m_file.IsValid())
        return;
    // File systems without unnamed files: a name that is removed at once.
    std::string name = m_strDirectory + "/.tolmarin-spool-XXXXXX";
    // mkostemp fills in the name in place, so the unlink below removes the file just created.
    m_file = CUniqueFd(::mkostemp(name.data(), O_CLOEXEC));
    if (!m_file.IsValid())
        throw CFileException(m_strDirectory, errno);
    ::unlink(name.data());
}
