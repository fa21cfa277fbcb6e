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

    // Adds what one connection read and ran since it last called.
    void Add(std::int64_t nBytes, long nStatements, long nFailed);

private:
    CProgressSink* m_pSink;
    std::int64_t m_nBytesTotal;
    std::mutex m_mutex;
    std::int64_t m_nBytes = 0;
    long m_nStatements = 0;
    long m_nFailed = 0;
};
