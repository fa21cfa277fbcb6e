#include "platform/replacingfile.h"

#include "platform/fileexception.h"
#include "platform/filelock.h"
#include "platform/namesfile.h"
#include "platform/removestaletemporaries.h"
#include "platform/resolvesymlinks.h"
#include "platform/rotategenerations.h"
#include "platform/writeall.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cstddef>
#include <fcntl.h>
#include <string>
#include <linux/magic.h>
#include <sys/sendfile.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

// Write-back is started in steps of this size while the file is written, so
// that the final flush has little left to wait for.
constexpr off_t kWriteBackStep = 16 << 20;

// Bytes are handed to the writing thread in writes of this size, at most
// this many at a time: memory stays bounded and the caller rarely waits.
constexpr std::size_t kWriteBytes = 1 << 20;
constexpr std::size_t kHandedWrites = 2;

// The most one sendfile call is asked to copy: the offset plus the count
// must not overflow.
constexpr std::size_t kCopyStep = 1 << 30;

// Name clashes before a new temporary is given up.
constexpr unsigned kAttempts = 100;

constexpr const char* kHardLinksReason = "у файла есть другие жёсткие ссылки, замена разорвала бы их";
constexpr const char* kNotRegularReason = "это не обычный файл";

// Names exactly the file behind the descriptor, whatever its name now is.
std::string DescriptorPath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

// A new temporary of the target, locked. The lock can only be taken once the
// name exists, and a save clearing stale temporaries meanwhile may take the
// file for a dead one; the name is checked once the lock is held.
CUniqueFd CreateTemporary(int nDirFd, const CSiblingNames& names, mode_t mode, std::string& strName)
{
    for (unsigned attempt = 0; attempt < kAttempts; ++attempt) {
        strName = names.NewTemporary();
        CUniqueFd fd(::openat(nDirFd, strName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
        if (!fd.IsValid()) {
            if (errno != EEXIST)
                return {};
            continue;
        }
        if (!TryLockFileExclusive(fd.Get())) {
            // Held by a save clearing stale temporaries, which removes it.
            if (errno == EWOULDBLOCK)
                continue;
            int nErrno = errno;
            ::unlinkat(nDirFd, strName.c_str(), 0);
            errno = nErrno;
            return {};
        }
        if (NamesFile(nDirFd, strName.c_str(), fd.Get()))
            return fd;
    }
    errno = EEXIST;
    return {};
}

// A second name for the file behind fd, a temporary of the target.
bool LinkAsTemporary(int fd, int nDirFd, const CSiblingNames& names, std::string& strName)
{
    std::string source = DescriptorPath(fd);
    for (unsigned attempt = 0; attempt < kAttempts; ++attempt) {
        strName = names.NewTemporary();
        if (::linkat(AT_FDCWD, source.c_str(), nDirFd, strName.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return true;
        if (errno != EEXIST)
            return false;
    }
    return false;
}

void TakeOwnerAndMode(int fd, const struct stat& original)
{
    uid_t owner = ::geteuid() == 0 ? original.st_uid : static_cast<uid_t>(-1);
    if (::fchown(fd, owner, original.st_gid) != 0) {
        // Not a group of the process's: the file keeps the process's own, as
        // a file it creates would.
    }
    // After fchown, which clears the set-id bits.
    ::fchmod(fd, original.st_mode & 07777);
}

}  // namespace

CReplacingFile::~CReplacingFile()
{
    StopWriter();
    if (m_temp.IsValid())
        ::unlinkat(m_dir.Get(), m_strTemp.c_str(), 0);
}

bool CReplacingFile::Open(const std::string& strTarget)
{
    m_strTarget = strTarget;
    m_strFailureReason.clear();

    std::optional<std::filesystem::path> real = ResolveSymlinks(strTarget);
    if (!real || !real->has_filename())
        return Refuse(real ? EISDIR : errno);
    m_directory = real->parent_path();
    m_strName = real->filename().string();
    m_dir = CUniqueFd(::open(m_directory.empty() ? "." : m_directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!m_dir.IsValid())
        return Refuse(errno);
    long nNameMax = ::fpathconf(m_dir.Get(), _PC_NAME_MAX);
    m_names = CSiblingNames(m_strName, nNameMax > 0 ? nNameMax : NAME_MAX);
    RemoveStaleTemporaries(m_dir.Get(), m_names);

    struct stat st {};
    CUniqueFd target(::openat(m_dir.Get(), m_strName.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (target.IsValid()) {
        if (::fstat(target.Get(), &st) != 0)
            return Refuse(errno);
        // A kernel's file (/proc, /sys) passes for a regular one, but no
        // file can take its place beside it.
        struct statfs fs {};
        if (!S_ISREG(st.st_mode) ||
            (::fstatfs(target.Get(), &fs) == 0 && (fs.f_type == PROC_SUPER_MAGIC || fs.f_type == SYSFS_MAGIC))) {
            m_strFailureReason = kNotRegularReason;
            return false;
        }
        if (!TryLockFileExclusive(target.Get())) {
            m_strFailureReason = kFileLockedReason;
            return false;
        }
        if (HasOtherLinks(target.Get(), st)) {
            m_strFailureReason = kHardLinksReason;
            return false;
        }
    } else if (errno != ENOENT) {
        return Refuse(errno);
    }

    // A replacement starts private and takes the target's owner and mode
    // before it holds anything.
    m_temp = CreateTemporary(m_dir.Get(), m_names, target.IsValid() ? 0600 : 0666, m_strTemp);
    if (!m_temp.IsValid())
        return Refuse(errno);
    if (target.IsValid())
        TakeOwnerAndMode(m_temp.Get(), st);
    m_target = std::move(target);
    return true;
}

bool CReplacingFile::Refuse(int nErrno)
{
    m_strFailureReason = std::strerror(nErrno);
    return false;
}

bool CReplacingFile::HasOtherLinks(int nTargetFd, const struct stat& target) const
{
    if (target.st_nlink <= 1)
        return false;
    // A save that died between keeping the previous generation and replacing
    // the target leaves the two as one file; that link breaks nothing.
    std::string incoming = m_strName + std::string(kIncomingGeneration);
    return target.st_nlink > 2 || (!NamesFile(m_dir.Get(), m_names.GetPrevious().c_str(), nTargetFd) &&
                                   !NamesFile(m_dir.Get(), incoming.c_str(), nTargetFd));
}

void CReplacingFile::Write(std::string_view bytes)
{
    m_gathered.append(bytes);
    if (m_gathered.size() >= kWriteBytes)
        HandOn(m_gathered);
}

void CReplacingFile::Pass(std::string& bytes)
{
    // A small piece is gathered with others, as any write is.
    if (bytes.size() < kWriteBytes / 2)
        return CByteSink::Pass(bytes);
    if (!m_gathered.empty())
        HandOn(m_gathered);
    HandOn(bytes);
}

void CReplacingFile::HandOn(std::string& bytes)
{
    if (!m_writer.joinable())
        m_writer = std::thread(&CReplacingFile::WriteBehind, this);
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_handed.size() < kHandedWrites || m_failure; });
    if (m_failure)
        std::rethrow_exception(m_failure);
    m_handed.push_back(std::move(bytes));
    bytes.clear();
    if (!m_free.empty()) {
        bytes = std::move(m_free.back());
        m_free.pop_back();
    }
    m_changed.notify_all();
}

void CReplacingFile::WriteBehind()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] { return !m_handed.empty() || m_bNoMore; });
        if (m_handed.empty())
            return;
        std::string bytes = std::move(m_handed.front());
        m_handed.pop_front();
        lock.unlock();
        try {
            WriteOut(bytes);
        } catch (...) {
            lock.lock();
            m_failure = std::current_exception();
            m_changed.notify_all();
            return;
        }
        bytes.clear();
        lock.lock();
        m_free.push_back(std::move(bytes));
        m_changed.notify_all();
    }
}

void CReplacingFile::StopWriter()
{
    if (!m_writer.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_bNoMore = true;
        m_changed.notify_all();
    }
    m_writer.join();
}

void CReplacingFile::WriteRest()
{
    StopWriter();
    if (m_failure)
        std::rethrow_exception(m_failure);
    WriteOut(m_gathered);
    m_gathered.clear();
}

void CReplacingFile::WriteOut(std::string_view bytes)
{
    WriteAll(m_temp.Get(), bytes, m_strTarget);
    m_nWritten += static_cast<off_t>(bytes.size());
    StartWriteBack();
}

void CReplacingFile::StartWriteBack()
{
    if (m_nWritten - m_nWriteBackStarted >= kWriteBackStep) {
        ::sync_file_range(m_temp.Get(), m_nWriteBackStarted, m_nWritten - m_nWriteBackStarted, SYNC_FILE_RANGE_WRITE);
        m_nWriteBackStarted = m_nWritten;
    }
}

void CReplacingFile::Commit()
{
    Commit([](int) { return true; });
}

bool CReplacingFile::Commit(const std::function<bool(int nFd)>& readBack)
{
    WriteRest();
    if (::fsync(m_temp.Get()) != 0)
        Fail(errno);
    {
        CUniqueFd written(::open(DescriptorPath(m_temp.Get()).c_str(), O_RDONLY | O_CLOEXEC));
        if (!written.IsValid())
            Fail(errno);
        if (!readBack(written.Get()))
            return false;
    }
    if (m_bKeepPrevious && m_target.IsValid())
        KeepPrevious();
    if (::renameat(m_dir.Get(), m_strTemp.c_str(), m_dir.Get(), m_strName.c_str()) != 0)
        Fail(errno);
    // The lock is let go only now: before the rename, a save starting
    // meanwhile would have taken the temporary for a dead one.
    m_temp.Reset();
    // Make the renames durable; the data already is.
    ::fsync(m_dir.Get());
    return true;
}

void CReplacingFile::KeepPrevious()
{
    struct stat current {};
    if (::fstat(m_target.Get(), &current) != 0 || current.st_size == 0)
        return;
    const std::string previous = m_strPreviousSuffix.empty() ? m_names.GetPrevious() : m_strName + m_strPreviousSuffix;
    if (!NamesFile(m_dir.Get(), previous.c_str(), m_target.Get())) {
        // Named as a temporary first, so that the older generation is replaced
        // in one step. A link shares the target's lock; a copy holds its own
        // until it has its name.
        std::string strName;
        CUniqueFd copy;
        if (!LinkAsTemporary(m_target.Get(), m_dir.Get(), m_names, strName))
            copy = CopyTarget(current, strName);
        if (::renameat(m_dir.Get(), strName.c_str(), m_dir.Get(), previous.c_str()) != 0)
            FailRemoving(strName, errno);
    }
    m_strPrevious = (m_directory / previous).string();
}

CUniqueFd CReplacingFile::CopyTarget(const struct stat& target, std::string& strName) const
{
    CUniqueFd source(::open(DescriptorPath(m_target.Get()).c_str(), O_RDONLY | O_CLOEXEC));
    if (!source.IsValid())
        Fail(errno);
    CUniqueFd copy = CreateTemporary(m_dir.Get(), m_names, 0600, strName);
    if (!copy.IsValid())
        Fail(errno);
    for (;;) {
        ssize_t n = ::sendfile(copy.Get(), source.Get(), nullptr, kCopyStep);
        if (n == 0)
            break;
        if (n < 0 && errno != EINTR)
            FailRemoving(strName, errno);
    }
    TakeOwnerAndMode(copy.Get(), target);
    if (::fsync(copy.Get()) != 0)
        FailRemoving(strName, errno);
    return copy;
}

void CReplacingFile::Fail(int nErrno) const
{
    throw CFileException(m_strTarget, nErrno);
}

void CReplacingFile::FailRemoving(const std::string& strName, int nErrno) const
{
    ::unlinkat(m_dir.Get(), strName.c_str(), 0);
    Fail(nErrno);
}
