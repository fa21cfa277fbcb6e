#pragma once

#include "platform/bytesink.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// Writes the bytes it is given to another sink as independent zstd frames,
// one after another, which zstd -dc reads back as the bytes given. Each
// frame holds whole lines (a line longer than a frame goes on in the next),
// up to kZstdFrameBytes, and states in its header how many plain bytes it
// holds, so that a reader finds the frames from their headers and decodes
// any of them on its own (CPlainBytes); each also carries the checksum of
// its content. Frames are compressed side by side by threads of the sink's
// own and reach the next sink in order, on the thread that writes.
class CZstdFrameSink : public CByteSink
{
public:
    CZstdFrameSink(CByteSink& next, unsigned nThreads);
    ~CZstdFrameSink() override;
    CZstdFrameSink(const CZstdFrameSink&) = delete;
    CZstdFrameSink& operator=(const CZstdFrameSink&) = delete;

    // What the next sink raises, at this call or a later one.
    void Write(std::string_view bytes) override;
    // Writes the last frame and waits until every frame has reached the next
    // sink.
    void Finish();

private:
    struct Frame
    {
        std::string plain;
        std::string compressed;
        bool bDone = false;
        std::exception_ptr failure;
    };

    // Hands the frame gathered so far to the threads.
    void Seal(std::string_view rest);
    // Passes the frames compressed, in order, to the next sink, waiting for
    // them while more than nInFlight are on their way.
    void PassOn(std::size_t nInFlight);
    void Compress();

    CByteSink& m_next;
    std::size_t m_nMostInFlight;
    std::string m_gathered;
    std::vector<std::string> m_free;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // In the order of their bytes; the last m_nWaiting not yet taken by a
    // thread. A frame keeps its place while a thread compresses it.
    std::deque<Frame> m_frames;
    std::size_t m_nWaiting = 0;
    bool m_bStop = false;
    std::vector<std::jthread> m_threads;
};
