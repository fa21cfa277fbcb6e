#pragma once

#include <functional>
#include <string_view>

// Stand-in for the debugger output channel: printf-style diagnostics that
// reach the channel exactly as formatted, cut at 1023 bytes.
void TraceDiagnostic(const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

#define TRACE_DIAGNOSTIC(...) TraceDiagnostic(__FILE__, __LINE__, __VA_ARGS__)

// When on, "%s(%d) : " with the issuing file and line goes before each message.
void SetTraceFileAndLine(bool on);

// Where diagnostics go; an empty sink means standard error. Returns the
// previous sink so that a caller (a test) can put it back.
using TraceSink = std::function<void(std::string_view)>;
TraceSink SetTraceSink(TraceSink sink);
