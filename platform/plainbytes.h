#pragma once

#include "platform/zstdframe.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

// The plain bytes of an open file: the file's own, or those its zstd frames
// hold, as its content says (the zstd magic number at its start), never its
// name. The frames are found from their headers once, so that readers
// (CPlainReader) on several threads read any range of the plain bytes each
// on its own, decoding only the frames the range needs. The descriptor is
// not this object's.
class CPlainBytes
{
public:
    static constexpr std::int64_t kAll = std::numeric_limits<std::int64_t>::max();

    // The file's bytes as they are, until FindFrames finds it compressed.
    // strFileName names the file in the errors raised.
    CPlainBytes(int fd, std::string strFileName) : m_fd(fd), m_strFileName(std::move(strFileName)) {}

    // When the file starts with a zstd frame, finds its frames, the whole
    // ones up to a first that is cut short or whose header or length cannot
    // be read (where the plain bytes end, as a cut file's do), or up to
    // those that hold nPlainWanted bytes. False, with strReason, when its
    // first frame is larger than a reader takes (kLargestZstdFrame). Only
    // for a regular file; a failed read raises CFileException.
    bool FindFrames(std::string& strReason, std::int64_t nPlainWanted = kAll);

    bool IsCompressed() const { return m_bCompressed; }
    // The plain bytes the frames found hold (of a compressed file only); the
    // frames are in the order of their bytes, none of them empty.
    std::int64_t GetPlainSize() const { return m_nPlainSize; }
    const std::vector<ZstdFrame>& GetFrames() const { return m_frames; }

    int GetFd() const { return m_fd; }
    const std::string& GetFileName() const { return m_strFileName; }

private:
    int m_fd;
    std::string m_strFileName;
    bool m_bCompressed = false;
    std::int64_t m_nPlainSize = 0;
    std::vector<ZstdFrame> m_frames;
};
