/*
 * Cuts the written bytes into frames, compresses these on several threads and passes them on in
 * their first order. Write and Finish run on the caller's thread: they gather plain bytes, Seal
 * queues them in m_frames, and PassOn takes finished frames from the front. Each Compress thread
 * takes the oldest waiting frame. One mutex guards the queue, and one condition variable tells of
 * new work, finished frames and the stop. Finish must come before destruction, which drops frames
 * not yet passed on.
 */
#include "platform/zstdframesink.h"

#include "platform/zstdframe.h"

#include <zstd.h>

#include <algorithm>
#include <memory>
#include <new>

namespace {

// zstd's fastest level with its full matching: about a sixth of the plain
// script, at several hundred MB/s on each thread.
constexpr int kLevel = 1;

struct CFreeContext
{
    void operator()(ZSTD_CCtx* pContext) const { ZSTD_freeCCtx(pContext); }
};

}  // namespace

CZstdFrameSink::CZstdFrameSink(CByteSink& next, unsigned nThreads)
    : m_next(next), m_nMostInFlight(2 * static_cast<std::size_t>(std::max(1u, nThreads)))
{
    m_gathered.reserve(kZstdFrameBytes);
    for (unsigned i = 0; i < std::max(1u, nThreads); ++i)
        m_threads.emplace_back([this] { Compress(); });
}

// A thread finishes the frame it holds and leaves the rest; all are joined as m_threads is
// destroyed, first of the members since it is declared last.
CZstdFrameSink::~CZstdFrameSink()
{
    {
        std::lock_guard lock(m_mutex);
        m_bStop = true;
    }
    m_changed.notify_all();
}

void CZstdFrameSink::Write(std::string_view bytes)
{
    while (!bytes.empty()) {
        const std::size_t nTake = std::min(bytes.size(), kZstdFrameBytes - m_gathered.size());
        m_gathered.append(bytes.substr(0, nTake));
        bytes.remove_prefix(nTake);
        if (m_gathered.size() < kZstdFrameBytes)
            continue;
        const std::size_t nLineEnd = m_gathered.rfind('\n');
        const std::size_t nFrame = nLineEnd == std::string::npos ? m_gathered.size() : nLineEnd + 1;
        // The part after the last LF, less than a frame, opens the next one, so each turn of the
        // loop has room to take bytes.
        Seal(std::string_view(m_gathered).substr(nFrame));
        PassOn(m_nMostInFlight);
    }
}

void CZstdFrameSink::Finish()
{
    if (!m_gathered.empty())
        Seal({});
    PassOn(0);
}

void CZstdFrameSink::Seal(std::string_view rest)
{
    std::string next;
    {
        std::lock_guard lock(m_mutex);
        if (!m_free.empty()) {
            next = std::move(m_free.back());
            m_free.pop_back();
        }
    }
    next.reserve(kZstdFrameBytes);
    // Copied before the resize below, since rest points into m_gathered.
    next.assign(rest);
    m_gathered.resize(m_gathered.size() - rest.size());
    {
        std::lock_guard lock(m_mutex);
        m_frames.push_back({std::move(m_gathered), {}, false, {}});
        ++m_nWaiting;
    }
    m_changed.notify_all();
    m_gathered = std::move(next);
}

void CZstdFrameSink::PassOn(std::size_t nInFlight)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        // More than nInFlight frames means at least one, so front() exists; 0 therefore waits
        // until the queue is empty.
        m_changed.wait(lock, [&] { return m_frames.size() <= nInFlight || m_frames.front().bDone; });
        if (m_frames.empty() || !m_frames.front().bDone)
            return;
        Frame frame = std::move(m_frames.front());
        m_frames.pop_front();
        lock.unlock();
        if (frame.failure)
            std::rethrow_exception(frame.failure);
        m_next.Pass(frame.compressed);
        frame.plain.clear();
        lock.lock();
        m_free.push_back(std::move(frame.plain));
    }
}

void CZstdFrameSink::Compress()
{
    std::unique_ptr<ZSTD_CCtx, CFreeContext> context(ZSTD_createCCtx());
    if (context) {
        ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, kLevel);
        ZSTD_CCtx_setParameter(context.get(), ZSTD_c_checksumFlag, 1);
    }
    const std::size_t nRoom = ZSTD_compressBound(kZstdFrameBytes);
    auto room = std::make_unique_for_overwrite<char[]>(nRoom);
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] { return m_bStop || m_nWaiting > 0; });
        if (m_bStop)
            return;
        // The waiting frames are at the end: of 5 with 2 waiting, index 3 is the oldest. The
        // reference holds without the lock, as a deque's push_back and pop_front move no other
        // element, and an unfinished frame is not popped.
        Frame& frame = m_frames[m_frames.size() - m_nWaiting];
        --m_nWaiting;
        lock.unlock();
        const std::size_t nSize = context ? ZSTD_compress2(context.get(), room.get(), nRoom, frame.plain.data(),
                                                           frame.plain.size())
                                          : 0;
        // With room for any frame, compression fails only for want of memory.
        if (!context || ZSTD_isError(nSize))
            frame.failure = std::make_exception_ptr(std::bad_alloc());
        else
            frame.compressed.assign(room.get(), nSize);
        lock.lock();
        frame.bDone = true;
        m_changed.notify_all();
    }
}
