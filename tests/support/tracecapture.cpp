/*
 * Diverts trace text into a string until destruction.
 */
#include "tests/support/tracecapture.h"

CTraceCapture::CTraceCapture()
{
    m_previous = SetTraceSink([this](std::string_view text) { m_strText.append(text); });
}

CTraceCapture::~CTraceCapture()
{
    // Nested captures must end in reverse order.
    SetTraceSink(std::move(m_previous));
}
