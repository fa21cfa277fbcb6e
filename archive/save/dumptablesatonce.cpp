#include "archive/save/dumptablesatonce.h"

#include "archive/save/backup.h"
#include "archive/common/lasterror.h"
#include "archive/save/preparesavesession.h"
#include "archive/common/progress.h"
#include "db/mysqlconnection.h"
#include "platform/replacingfile.h"
#include "platform/spoolfile.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

namespace {

constexpr const char* kCancelled = "Сохранение отменено";

// What the connections share: the progress sink and the state of every
// table's block, under one mutex.
struct SharedSave
{
    struct Block
    {
        std::unique_ptr<CSpoolFile> spool;
        bool bDone = false;
        bool bOk = false;
        std::string strError;
        std::exception_ptr error;
    };

    SharedSave(CProgressSink* pProgress, std::size_t nTables) : pSink(pProgress), blocks(nTables) {}

    std::mutex mutex;
    std::condition_variable changed;
    CProgressSink* pSink;
    std::int64_t nRows = 0;
    int nShownIndex = 0;
    std::string strShownTable;
    std::vector<Block> blocks;
    std::size_t nNextToRead = 0;
    std::size_t nNextToWrite = 0;
    bool bStop = false;
    bool bUserCancelled = false;
};

// One connection's progress: its rows added to those of all, and the sink
// told one call at a time. Asked whether to stop, it also says yes once
// another connection has failed.
class CConnectionProgress : public CProgressSink
{
public:
    explicit CConnectionProgress(SharedSave& shared) : m_shared(shared) {}

    void OnSaveProgress(const std::string& strTable, int nIndex, int nCount, std::int64_t nRows) override
    {
        std::lock_guard lock(m_shared.mutex);
        m_shared.nRows += nRows - m_nReported;
        m_nReported = nRows;
        // The furthest table begun is the one shown, so that the figures do
        // not jump back and forth between the connections' tables.
        if (nIndex >= m_shared.nShownIndex) {
            m_shared.nShownIndex = nIndex;
            m_shared.strShownTable = strTable;
        }
        if (m_shared.pSink)
            m_shared.pSink->OnSaveProgress(m_shared.strShownTable, m_shared.nShownIndex, nCount, m_shared.nRows);
    }

    bool IsCancelled() override
    {
        std::lock_guard lock(m_shared.mutex);
        if (!m_shared.bUserCancelled && m_shared.pSink && m_shared.pSink->IsCancelled())
            m_shared.bUserCancelled = m_shared.bStop = true;
        return m_shared.bStop;
    }

private:
    SharedSave& m_shared;
    std::int64_t m_nReported = 0;
};

// Reads the blocks after the one being written, each into a spool.
void ReadAhead(SharedSave& shared, CMySQLConnection& connection, const std::vector<std::string>& tables,
               std::size_t nPacketLimit, std::size_t nWindow, const std::string& strSpoolDirectory)
{
    CConnectionProgress progress(shared);
    DumpContext context{&progress};
    context.nCount = static_cast<int>(tables.size());
    context.nPacketLimit = nPacketLimit;
    for (;;) {
        std::size_t k;
        {
            std::unique_lock lock(shared.mutex);
            shared.changed.wait(lock, [&] {
                return shared.bStop || shared.nNextToRead >= tables.size() ||
                       shared.nNextToRead <= shared.nNextToWrite + nWindow;
            });
            if (shared.bStop || shared.nNextToRead >= tables.size())
                return;
            k = shared.nNextToRead++;
        }
        SharedSave::Block block;
        CThreadErrorScope scope;
        try {
            block.spool = std::make_unique<CSpoolFile>(strSpoolDirectory);
            context.nIndex = static_cast<int>(k + 1);
            progress.OnSaveProgress(tables[k], context.nIndex, context.nCount, context.nRows);
            block.bOk = DumpTable(connection, *block.spool, tables[k], &context);
        } catch (...) {
            block.error = std::current_exception();
        }
        std::lock_guard lock(shared.mutex);
        block.bDone = true;
        block.strError = std::move(scope.Error());
        if (!block.bOk)
            shared.bStop = true;
        shared.blocks[k] = std::move(block);
        shared.changed.notify_all();
    }
}

// Stops the further connections on every way out, before they are joined.
class CStopOnExit
{
public:
    explicit CStopOnExit(SharedSave& shared) : m_shared(shared) {}
    ~CStopOnExit()
    {
        std::lock_guard lock(m_shared.mutex);
        m_shared.bStop = true;
        m_shared.changed.notify_all();
    }

private:
    SharedSave& m_shared;
};

}  // namespace

bool DumpTablesAtOnce(const std::string& strDatabase, const std::string& strFileName, CMySQLConnection& connection,
                      CReplacingFile& file, const std::vector<std::string>& tables, DumpContext& context,
                      unsigned nConnections)
{
    const std::filesystem::path directory = std::filesystem::path(strFileName).parent_path();
    const std::string strSpoolDirectory = directory.empty() ? std::string(".") : directory.string();

    // Further connections, each with the session of the first; one that
    // cannot be had leaves the work to those there are.
    std::vector<std::unique_ptr<CMySQLConnection>> more;
    std::size_t nPacketLimit = context.nPacketLimit;
    while (more.size() + 1 < nConnections) {
        auto other = std::make_unique<CMySQLConnection>("localhost", strDatabase);
        std::size_t nLimit = 0;
        if (!other->IsConnected() || !PrepareSaveSession(*other, nLimit))
            break;
        more.push_back(std::move(other));
    }

    SharedSave shared(context.pProgress, tables.size());
    // The first table is this connection's before any other may take it:
    // read straight into the file, it is never copied again.
    shared.nNextToRead = 1;
    CConnectionProgress progress(shared);
    {
        // Leaving this scope, on every way, stops the readers and then joins them.
        std::vector<std::jthread> readers;
        CStopOnExit stopOnExit(shared);
        for (auto& other : more)
            readers.emplace_back(ReadAhead, std::ref(shared), std::ref(*other), std::cref(tables), nPacketLimit,
                                 more.size(), std::cref(strSpoolDirectory));

        DumpContext own = context;
        own.pProgress = &progress;
        own.nRows = 0;
        for (std::size_t i = 0; i < tables.size(); ++i) {
            std::unique_lock lock(shared.mutex);
            if (shared.bStop)
                break;
            SharedSave::Block& block = shared.blocks[i];
            if (i == 0 || shared.nNextToRead == i) {
                // Nobody else reads it: straight into the file.
                shared.nNextToRead = std::max(shared.nNextToRead, i + 1);
                lock.unlock();
                CThreadErrorScope scope;
                own.nIndex = static_cast<int>(i + 1);
                progress.OnSaveProgress(tables[i], own.nIndex, own.nCount, own.nRows);
                bool bOk = DumpTable(connection, file, tables[i], &own);
                lock.lock();
                block.bDone = true;
                block.bOk = bOk;
                block.strError = std::move(scope.Error());
                if (!bOk) {
                    shared.bStop = true;
                    break;
                }
            } else {
                shared.changed.wait(lock, [&] { return block.bDone; });
                if (!block.bOk)
                    break;
                std::unique_ptr<CSpoolFile> spool = std::move(block.spool);
                lock.unlock();
                file.WriteFrom(*spool);
                spool.reset();
                lock.lock();
            }
            shared.nNextToWrite = i + 1;
            shared.changed.notify_all();
        }
    }

    context.nRows += shared.nRows;
    for (const SharedSave::Block& block : shared.blocks)
        if (block.error)
            std::rethrow_exception(block.error);
    for (const SharedSave::Block& block : shared.blocks) {
        // A block broken off because another failed, or because the user
        // cancelled, says only that it was cancelled.
        if (block.bDone && !block.bOk && block.strError != kCancelled) {
            g_strLastError = block.strError;
            return false;
        }
    }
    if (shared.bUserCancelled) {
        g_strLastError = kCancelled;
        return false;
    }
    return shared.nNextToWrite == tables.size();
}
