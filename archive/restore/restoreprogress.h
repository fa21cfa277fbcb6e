#pragma once

#include <cstdint>
#include <mutex>

class CProgressSink;

// The progress of a restore that may run on several connections at once:
// what each of them did is summed, and the sink hears of it one call at a
// time.
class CRestoreProgress
{
public:
    // pSink may be null.
    CRestoreProgress(CProgressSink* pSink, std::int64_t nBytesTotal) : m_pSink(pSink), m_nBytesTotal(nBytesTotal) {}

    // A share of parent's progress, for the parts of a block that may yet
    // run again and for the run again, so that no figure ever goes back:
    // failures are passed on only if bFailures, and bytes and statements
    // only beyond the first nBytesTold and nStatementsTold, which the parts
    // told already.
    CRestoreProgress(CRestoreProgress& parent, bool bFailures, std::int64_t nBytesTold = 0, long nStatementsTold = 0)
        : m_pParent(&parent), m_bFailures(bFailures), m_nBytesTold(nBytesTold), m_nStatementsTold(nStatementsTold)
    {
    }

    // Adds what one connection read and ran since it last called.
    void Add(std::int64_t nBytes, long nStatements, long nFailed);

    std::int64_t GetBytes() const;
    long GetStatements() const;

private:
    CProgressSink* m_pSink = nullptr;
    std::int64_t m_nBytesTotal = 0;
    CRestoreProgress* m_pParent = nullptr;
    bool m_bFailures = true;
    std::int64_t m_nBytesTold = 0;
    long m_nStatementsTold = 0;
    mutable std::mutex m_mutex;
    std::int64_t m_nBytes = 0;
    long m_nStatements = 0;
    long m_nFailed = 0;
};
