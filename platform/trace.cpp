/*
 * Formats each message on the stack and hands it to the sink, or to standard error, under one
 * mutex.
 */
#include "platform/trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

namespace {

constexpr std::size_t kMaxMessage = 1023;

std::atomic<bool> s_bFileAndLine{false};
std::mutex s_sinkMutex;
TraceSink s_sink;

}  // namespace

void SetTraceFileAndLine(bool on) { s_bFileAndLine = on; }

TraceSink SetTraceSink(TraceSink sink)
{
    std::lock_guard lock(s_sinkMutex);
    std::swap(s_sink, sink);
    return sink;
}

void TraceDiagnostic(const char* file, int line, const char* format, ...)
{
    char message[kMaxMessage + 1];
    va_list args;
    va_start(args, format);
    int written = std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    if (written < 0)
        return;

    std::string text;
    if (s_bFileAndLine) {
        char prefix[512];
        std::snprintf(prefix, sizeof prefix, "%s(%d) : ", file, line);
        text = prefix;
    }
    // vsnprintf returns the uncut length: for 2000 bytes formatted, 1023 are in the buffer.
    text.append(message, std::min<std::size_t>(static_cast<std::size_t>(written), kMaxMessage));

    // The sink runs with this lock held, so it must not trace or call SetTraceSink itself.
    std::lock_guard lock(s_sinkMutex);
    if (s_sink) {
        s_sink(text);
    } else if (!text.empty()) {
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    }
}
