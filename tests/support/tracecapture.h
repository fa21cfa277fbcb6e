#pragma once

#include "platform/trace.h"

#include <string>

// Collects every diagnostic issued while it lives.
class CTraceCapture
{
public:
    CTraceCapture();
    ~CTraceCapture();
    const std::string& Text() const { return m_strText; }
    void Clear() { m_strText.clear(); }

private:
    std::string m_strText;
    TraceSink m_previous;
};
