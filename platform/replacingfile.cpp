#include "platform/replacingfile.h"

#include "platform/fileexception.h"
#include "platform/filelock.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Write-back is started in steps of this size while the file is written, so
// that the final flush has little left to wait for.
constexpr off_t kWriteBackStep = 16 << 20;

std::string DirectoryOf(const std::string& path)
{
    auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

CReplacingFile::~CReplacingFile()
{
    if (m_temp.IsValid()) {
        m_temp.Reset();
        ::unlink(m_strTemp.c_str());
    }
}

bool CReplacingFile::Open(const std::string& strTarget)
{
    m_strTarget = strTarget;

    mode_t mode = 0666;
    CUniqueFd target(::open(strTarget.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    if (target.IsValid()) {
        struct stat st {};
        if (::fstat(target.Get(), &st) != 0 || !S_ISREG(st.st_mode) || !TryLockFileExclusive(target.Get()))
            return false;
        mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        return false;
    }

    for (unsigned attempt = 0; attempt < 100 && !m_temp.IsValid(); ++attempt) {
        m_strTemp = strTarget + ".tmp" + std::to_string(::getpid()) + "." + std::to_string(attempt);
        m_temp = CUniqueFd(::open(m_strTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (!m_temp.IsValid() && errno != EEXIST)
            return false;
    }
    if (!m_temp.IsValid())
        return false;
    if (target.IsValid())
        ::fchmod(m_temp.Get(), mode);
    m_target = std::move(target);
    return true;
}

void CReplacingFile::Write(std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = ::write(m_temp.Get(), bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Fail(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
        m_nWritten += n;
    }
    if (m_nWritten - m_nWriteBackStarted >= kWriteBackStep) {
        ::sync_file_range(m_temp.Get(), m_nWriteBackStarted, m_nWritten - m_nWriteBackStarted, SYNC_FILE_RANGE_WRITE);
        m_nWriteBackStarted = m_nWritten;
    }
}

void CReplacingFile::Commit()
{
    if (::fsync(m_temp.Get()) != 0)
        Fail(errno);
    if (::close(m_temp.Release()) != 0) {
        int nErrno = errno;
        ::unlink(m_strTemp.c_str());
        Fail(nErrno);
    }
    if (m_bKeepPrevious && m_target.IsValid()) {
        struct stat st {};
        if (::fstat(m_target.Get(), &st) == 0 && st.st_size > 0) {
            std::string previous = m_strTarget + ".prev";
            ::unlink(previous.c_str());
            if (::link(m_strTarget.c_str(), previous.c_str()) != 0) {
                int nErrno = errno;
                ::unlink(m_strTemp.c_str());
                Fail(nErrno);
            }
            m_strPrevious = previous;
        }
    }
    if (::rename(m_strTemp.c_str(), m_strTarget.c_str()) != 0) {
        int nErrno = errno;
        ::unlink(m_strTemp.c_str());
        Fail(nErrno);
    }
    // Make the rename itself durable; the data already is.
    CUniqueFd dir(::open(DirectoryOf(m_strTarget).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.IsValid())
        ::fsync(dir.Get());
}

void CReplacingFile::Fail(int nErrno) const
{
    throw CFileException(m_strTarget, nErrno);
}
