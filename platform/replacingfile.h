#pragma once

#include "platform/siblingnames.h"
#include "platform/bytesink.h"
#include "platform/uniquefd.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

class CSpoolFile;

// Writes a file so that its previous contents survive any failure: the bytes
// go into a temporary file beside the target, which replaces the target only
// on Commit. A symlinked target is written through: the file it names is
// replaced and the link stays. The replacement keeps the mode of the file it
// replaces, and its owner and group as far as the process may give them.
// While it is open, the target carries the advisory lock that other Tolmarin
// processes respect, and the temporary a lock of its own, by which a later
// Open tells the temporary of a save that died (and removes it) from one that
// is still being written. Bytes are written as given, one write call per
// Write, with no buffering and no line-end translation.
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
    // Up to nBytes from the start of the target as it is now; empty when
    // there is none yet or it cannot be read.
    std::string ReadTargetStart(std::size_t nBytes) const;
    const std::string& GetPreviousPath() const { return m_strPrevious; }

    // All three raise CFileException naming the target.
    void Write(std::string_view bytes) override;
    // Appends the spool's bytes, those of its file copied by the kernel.
    void WriteFrom(const CSpoolFile& spool);
    void Commit();

private:
    void CopyFrom(int nFromFd, off_t nCount);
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

    // Bytes written, and how far write-back to disk has been started.
    off_t m_nWritten = 0;
    off_t m_nWriteBackStarted = 0;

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
