#pragma once

#include <string>

// The one-line reason the last failed save or restore left behind.
extern constinit std::string g_strLastError;

// Returns the reason and leaves it empty, so an old reason never reappears.
std::string TakeLastError();

// Where a failure of this thread leaves its reason: g_strLastError, unless a
// CThreadErrorScope of this thread keeps it apart. A command that works on
// several threads at once gives each its own, and then chooses which
// reason to leave in g_strLastError.
std::string& LastErrorOfThisThread();

class CThreadErrorScope
{
public:
    CThreadErrorScope();
    ~CThreadErrorScope();
    CThreadErrorScope(const CThreadErrorScope&) = delete;
    CThreadErrorScope& operator=(const CThreadErrorScope&) = delete;

    std::string& Error() { return m_strError; }

private:
    std::string m_strError;
    std::string* m_pPrevious;
};
