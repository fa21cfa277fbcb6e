#include "archive/common/lasterror.h"

#include <utility>

// Constant-initialised: it exists before any object that might set it.
constinit std::string g_strLastError;

std::string TakeLastError()
{
    return std::exchange(g_strLastError, std::string());
}

namespace {

thread_local std::string* t_pLastError = nullptr;

}  // namespace

std::string& LastErrorOfThisThread()
{
    return t_pLastError ? *t_pLastError : g_strLastError;
}

CThreadErrorScope::CThreadErrorScope() : m_pPrevious(std::exchange(t_pLastError, &m_strError)) {}

CThreadErrorScope::~CThreadErrorScope()
{
    t_pLastError = m_pPrevious;
}
