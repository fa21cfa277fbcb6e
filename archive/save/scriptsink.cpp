/*
 * Forwards a script's bytes to the file sink directly or through a compressing sink, a choice the
 * constructor makes once and the other methods follow.
 */
#include "archive/save/scriptsink.h"

#include "archive/save/savepolicy.h"
#include "platform/usablecores.h"

#include <algorithm>

namespace {

// Threads that compress frames beside the save's readers and the server.
constexpr unsigned kMostCompressingThreads = 4;

}  // namespace

CScriptSink::CScriptSink(CByteSink& file, const std::string& strFileName) : m_file(file)
{
    // Thread count is the smaller of the usable cores and the cap: 2 cores give 2 threads, 16 give
    // 4.
    if (GetSavePolicy().compressScript || strFileName.ends_with(".zst"))
        m_frames.emplace(file, std::min(UsableCores(), kMostCompressingThreads));
}

void CScriptSink::Write(std::string_view bytes)
{
    if (m_frames)
        m_frames->Write(bytes);
    else
        m_file.Write(bytes);
}

void CScriptSink::Pass(std::string& bytes)
{
    if (m_frames)
        m_frames->Pass(bytes);
    else
        m_file.Pass(bytes);
}

void CScriptSink::Finish()
{
    if (m_frames)
        m_frames->Finish();
}
