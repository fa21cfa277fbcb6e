#pragma once

#include "platform/bytesink.h"
#include "platform/zstdframesink.h"

#include <optional>
#include <string>
#include <string_view>

// Where a save writes its script: into the script's file as it is, or in
// zstd frames (CZstdFrameSink) when the settings say so or the file's name
// ends in ".zst". Either way the bytes written are the plain script's, so
// that its digests and counts are the same.
class CScriptSink : public CByteSink
{
public:
    CScriptSink(CByteSink& file, const std::string& strFileName);

    void Write(std::string_view bytes) override;
    void Pass(std::string& bytes) override;
    // Before the file is committed: writes what is on its way to it.
    void Finish();

private:
    CByteSink& m_file;
    std::optional<CZstdFrameSink> m_frames;
};
