#pragma once

#include <chrono>
#include <string>

// The moment at which the readers of a table in ranges open their
// snapshots. It opens only once every reader that will read the table's
// ranges has come, out of any other table's transaction: one that came
// later, while the others held the table already, could find a client's
// LOCK TABLES ... WRITE queued before it, which waits for them, while they
// wait for it through the order the script is written in, a cycle the
// server does not see.
//
// Closed -> Locking: the coordinator asks for the table's read lock.
// Locking -> Trying: it holds it; every member opens its snapshot.
// Locking -> Alone | Failed: the lock waited out, or failed otherwise.
// Trying -> Open | Closed | Alone | Failed: once every member has tried.
// Its members read it under the one mutex of the save.
class CTableMoment
{
public:
    enum class EState
    {
        Closed,
        Locking,
        Trying,
        Open,
        // The moment could not be had within the window's wait: the read lock
        // waits also for a client that merely wrote the table in a
        // transaction still open, which the metadata lock one connection
        // takes does not. So the member holding the first range reads all
        // ranges in one snapshot, as one connection would, and the others
        // give theirs up to it; the ranges not yet taken are its own too.
        Alone,
        Failed
    };

    EState State() const { return m_state; }
    unsigned Members() const { return m_nMembers; }
    unsigned Attempt() const { return m_nAttempt; }
    const std::string& Why() const { return m_strWhy; }

    // A reader that took a range of the table.
    void Join() { ++m_nMembers; }

    // Closed -> Locking; the seconds left of nWaitSeconds, counted from the
    // first attempt, for the coordinator's read lock.
    long StartLocking(unsigned nWaitSeconds);
    // Locking -> Trying: a new attempt.
    void Locked();
    // Locking -> Alone when the lock waited out, otherwise Failed.
    void LockRefused(bool bWaitedOut, std::string strWhy);
    // A member's snapshot and metadata lock in the attempt, or why not;
    // bRefused when a writer queued for the table refused it. True when it
    // was the last member to try.
    bool Tried(bool bIn, bool bRefused, std::string strWhy);
    // Trying -> Open, tried again (Closed: a writer that queued meanwhile
    // goes first, since the coordinator's next lock waits behind it), Alone
    // once the window's wait is over, or Failed.
    void Settle();

    // What a reader that took the table's first range and has tried
    // nTried attempts waits for: the moment decided without it ...
    bool IsDecided() const { return m_state == EState::Alone || m_state == EState::Failed; }
    // ... or an attempt it has not tried yet ...
    bool HasAttemptAfter(unsigned nTried) const { return m_state == EState::Trying && m_nAttempt != nTried; }
    // ... and once it tried one, that attempt over.
    bool IsAttemptOver(unsigned nTried) const { return m_state != EState::Trying || m_nAttempt != nTried; }
    bool IsOpenAt(unsigned nTried) const { return m_state == EState::Open && m_nAttempt == nTried; }

private:
    EState m_state = EState::Closed;
    unsigned m_nMembers = 0;
    // The attempts so far, and how many members have tried the last one.
    unsigned m_nAttempt = 0;
    unsigned m_nTried = 0;
    // Whether a member of the last attempt found a writer queued for the
    // table, or failed otherwise, which ends the save.
    bool m_bRefused = false;
    bool m_bBroken = false;
    // The attempts end with the window's wait, counted from the first.
    std::chrono::steady_clock::time_point m_deadline;
    std::string m_strWhy;
};
