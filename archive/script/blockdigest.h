#pragma once

#include "platform/bytesink.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct XXH3_state_s;

// The digest a block's digest line states of the block's bytes: XXH3-64
// over them in order, from its DROP TABLE line to the digest line.
class CBlockDigest
{
public:
    CBlockDigest();
    ~CBlockDigest();
    CBlockDigest(const CBlockDigest&) = delete;
    CBlockDigest& operator=(const CBlockDigest&) = delete;

    void Add(std::string_view bytes);
    std::uint64_t Value() const;
    // Starts again, as for bytes of their own.
    void Reset();

private:
    struct CFree
    {
        void operator()(XXH3_state_s* pState) const;
    };
    std::unique_ptr<XXH3_state_s, CFree> m_state;
};

// Passes a block's bytes on to the sink they are written to, taking their
// digest on the way.
class CDigestingSink : public CByteSink
{
public:
    explicit CDigestingSink(CByteSink& next) : m_next(next) {}
    void Write(std::string_view bytes) override
    {
        m_digest.Add(bytes);
        m_next.Write(bytes);
    }
    void Pass(std::string& bytes) override
    {
        m_digest.Add(bytes);
        m_next.Pass(bytes);
    }
    std::uint64_t Value() const { return m_digest.Value(); }

private:
    CByteSink& m_next;
    CBlockDigest m_digest;
};
