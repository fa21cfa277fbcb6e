#include "archive/save/backup.h"
#include "archive/save/piecespool.h"
#include "archive/save/tableblockwriter.h"
#include "platform/bytesink.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

class CStringSink : public CByteSink
{
public:
    void Write(std::string_view bytes) override { m_bytes.append(bytes); }
    std::string m_bytes;
};

const std::string kTable = "index_blockw001";

// Groups of many sizes, some full of backslashes, so that lines break both
// at 900000 bytes and, under a small packet limit, where the restore's
// doubling of backslashes would overflow a packet.
std::vector<std::string> Groups()
{
    std::vector<std::string> groups;
    for (int i = 0; i < 6000; ++i) {
        std::size_t nSize = static_cast<std::size_t>((i * 7919) % 1400 + 3);
        std::string group = "(" + std::string(nSize, i % 5 == 0 ? '\\' : 'v') + ")";
        groups.push_back(group);
    }
    return groups;
}

// The block of the groups as one connection writes it: row by row.
std::string RowByRow(const std::vector<std::string>& groups, std::size_t nPacketLimit)
{
    CStringSink file;
    DumpContext context;
    context.nPacketLimit = nPacketLimit;
    CTableBlockWriter writer(file, context, kTable, 0);
    writer.Begin("HEAD\n", "INSERT INTO t VALUES ");
    for (const std::string& group : groups)
        EXPECT_TRUE(writer.Row(group));
    EXPECT_TRUE(writer.End());
    return file.m_bytes;
}

// The block of the same groups as a reader ahead of its turn hands them on:
// spooled in chunks, each chunk's rows written at once.
std::string Spooled(const std::vector<std::string>& groups, std::size_t nPacketLimit)
{
    std::vector<std::string> chunks;
    CPieceSpool spool([&](std::string& chunk) {
        chunks.push_back(std::move(chunk));
        chunk.clear();
        return true;
    });
    spool.Begin("HEAD\n", "INSERT INTO t VALUES ");
    for (const std::string& group : groups)
        EXPECT_TRUE(spool.Row(group));
    EXPECT_TRUE(spool.Finish());
    EXPECT_GT(chunks.size(), 20u);

    CStringSink file;
    DumpContext context;
    context.nPacketLimit = nPacketLimit;
    CTableBlockWriter writer(file, context, kTable, 0);
    for (const std::string& chunk : chunks)
        EXPECT_TRUE(ReplayPieceChunk(chunk, writer));
    EXPECT_TRUE(writer.End());
    return file.m_bytes;
}

}  // namespace

// Rows written a chunk at a time break into the same INSERT lines as rows
// written one by one, whatever the packet limit.
TEST(BackupBlockWriter, SpooledRowsGiveTheBytesOfRowsWrittenOneByOne)
{
    const std::vector<std::string> groups = Groups();
    struct Case
    {
        const char* name;
        std::size_t nPacketLimit;
        std::size_t nMinLines;
    };
    const Case cases[] = {
        {"no packet limit in reach: lines of 900000 bytes", SIZE_MAX, 4},
        {"a packet limit that only a full line comes near", 1801000, 4},
        {"a packet limit that a line's doubled backslashes reach", 1000000, 5},
        {"a packet limit of a few rows", 6000, 900},
    };
    for (const Case& c : cases) {
        const std::string expected = RowByRow(groups, c.nPacketLimit);
        std::size_t nLines = 0;
        for (std::size_t at = expected.find("INSERT INTO"); at != std::string::npos; at = expected.find("INSERT INTO", at + 1))
            ++nLines;
        EXPECT_GE(nLines, c.nMinLines) << c.name;
        EXPECT_TRUE(Spooled(groups, c.nPacketLimit) == expected) << c.name;
    }
}
