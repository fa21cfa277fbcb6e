#pragma once

#include "platform/uniquefd.h"

#include <string>
#include <string_view>
#include <sys/types.h>

// Writes a file so that its previous contents survive any failure: the bytes
// go into a temporary file beside the target, which replaces the target only
// on Commit. While it is open, the target carries the advisory lock that
// other Tolmarin processes respect. Bytes are written as given, one write
// call per Write, with no buffering and no line-end translation.
class CReplacingFile
{
public:
    CReplacingFile() = default;
    ~CReplacingFile();
    CReplacingFile(const CReplacingFile&) = delete;
    CReplacingFile& operator=(const CReplacingFile&) = delete;

    // False when the target cannot be written (no access, not a regular
    // file, locked by another Tolmarin) or the temporary cannot be created.
    bool Open(const std::string& strTarget);

    // Why Open failed, for the cases a user can act on; empty otherwise.
    const std::string& GetFailureReason() const { return m_strFailureReason; }

    // Asks Commit to keep the target's current contents, if it has any, as
    // the previous generation (the target's name + ".prev") instead of
    // dropping them. GetPreviousPath() then names where they are; it is
    // empty when nothing was kept.
    void KeepPreviousOnCommit() { m_bKeepPrevious = true; }
    const std::string& GetPreviousPath() const { return m_strPrevious; }

    // Both raise CFileException naming the target.
    void Write(std::string_view bytes);
    void Commit();

private:
    [[noreturn]] void Fail(int nErrno) const;

    // Bytes written, and how far write-back to disk has been started.
    off_t m_nWritten = 0;
    off_t m_nWriteBackStarted = 0;

    bool m_bKeepPrevious = false;
    std::string m_strPrevious;
    std::string m_strFailureReason;
    std::string m_strTarget;
    std::string m_strTemp;
    CUniqueFd m_target;
    CUniqueFd m_temp;
};
