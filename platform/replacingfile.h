#pragma once

#include "platform/siblingnames.h"
#include "platform/bytesink.h"
#include "platform/uniquefd.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>
#include <sys/stat.h>
#include <sys/types.h>

// Writes a file so that its previous contents survive any failure: the bytes
// go into a temporary file beside the target, which replaces the target only
// on Commit. A symlinked target is written through: the file it names is
// replaced and the link stays. The replacement keeps the mode of the file it
// replaces, and its owner and group as far as the process may give them.
// While it is open, the target carries the advisory lock that other Tolmarin
// processes respect, and the temporary a lock of its own, by which a later
// Open tells the temporary of a save that died (and removes it) from one that
// is still being written. Bytes are written as given, with no line-end
// translation; they are gathered into large writes, which a thread of the
// file's own makes while the caller goes on, and write-back to disk is
// started as the file grows, so that Commit's flush has little left to wait
// for. A failed write raises at a later Write or at Commit.
class CReplacingFile : public CByteSink
{
public:
    CReplacingFile() = default;
    ~CReplacingFile();
    CReplacingFile(const CReplacingFile&) = delete;
    CReplacingFile& operator=(const CReplacingFile&) = delete;

    // False when the target cannot be written (no access, not a regular
    // file, other hard links that a replacement would break, locked by
    // another Tolmarin) or the temporary cannot be created.
    bool Open(const std::string& strTarget);

    // Why Open failed: the system's reason, or one of the cases above.
    const std::string& GetFailureReason() const { return m_strFailureReason; }

    // Asks Commit to keep the target's current contents, if it has any, as
    // the previous generation (beside the file replaced, its name + ".prev",
    // shortened if the name limit requires; or its name + suffix) instead of
    // dropping them. GetPreviousPath() then names where they are; it is
    // empty when nothing was kept.
    void KeepPreviousOnCommit(std::string_view suffix = {})
    {
        m_bKeepPrevious = true;
        m_strPreviousSuffix = suffix;
    }
    const std::string& GetPreviousPath() const { return m_strPrevious; }

    // Both raise CFileException naming the target.
    void Write(std::string_view bytes) override;
    // Hands a large buffer to the writing thread as it is.
    void Pass(std::string& bytes) override;
    void Commit();
    // Commits only when readBack, given a descriptor that reads the new
    // contents from the start once they are on disk, returns true; false
    // leaves the target and the earlier generations as they were.
    bool Commit(const std::function<bool(int nFd)>& readBack);

private:
    // Hands the bytes to the writing thread, started on the first call, and
    // leaves a written buffer, if there is one, in their place; waits while
    // the thread has enough to do.
    void HandOn(std::string& bytes);
    void WriteBehind();
    // Writes what is still gathered once the thread has written all it was
    // handed, or raises the failure it met.
    void WriteRest();
    void StopWriter();
    void WriteOut(std::string_view bytes);
    void StartWriteBack();
    bool HasOtherLinks(int nTargetFd, const struct stat& target) const;
    void KeepPrevious();
    // Names a copy of the target's contents by a temporary name; the copy
    // returned holds the temporary's lock.
    CUniqueFd CopyTarget(const struct stat& target, std::string& strName) const;
    // False, with the system's reason for nErrno.
    bool Refuse(int nErrno);
    [[noreturn]] void Fail(int nErrno) const;
    [[noreturn]] void FailRemoving(const std::string& strName, int nErrno) const;

    // Bytes written, and how far write-back to disk has been started: the
    // writing thread's while it runs.
    off_t m_nWritten = 0;
    off_t m_nWriteBackStarted = 0;

    std::string m_gathered;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::string> m_handed;
    std::vector<std::string> m_free;
    bool m_bNoMore = false;
    std::exception_ptr m_failure;
    std::thread m_writer;

    bool m_bKeepPrevious = false;
    std::string m_strPreviousSuffix;
    std::string m_strPrevious;
    std::string m_strFailureReason;
    std::string m_strTarget;
    // The file replaced, after symlinks: its directory and name there. The
    // temporary is named in the same directory.
    std::filesystem::path m_directory;
    std::string m_strName;
    CSiblingNames m_names;
    std::string m_strTemp;
    CUniqueFd m_dir;
    CUniqueFd m_target;
    CUniqueFd m_temp;
};
