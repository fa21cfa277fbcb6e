#include "archive/script/blockdigest.h"

#include <new>
#include <xxhash.h>
#if defined(__x86_64__)
// The library takes the widest vector unit of the machine only under these
// names; the plain ones stay with its baseline, SSE2.
#include <xxh_x86dispatch.h>
#endif

void CBlockDigest::CFree::operator()(XXH3_state_s* pState) const
{
    XXH3_freeState(pState);
}

CBlockDigest::CBlockDigest() : m_state(XXH3_createState())
{
    if (!m_state)
        throw std::bad_alloc();
    Reset();
}

void CBlockDigest::Reset()
{
    XXH3_64bits_reset(m_state.get());
}

CBlockDigest::~CBlockDigest() = default;

void CBlockDigest::Add(std::string_view bytes)
{
    XXH3_64bits_update(m_state.get(), bytes.data(), bytes.size());
}

std::uint64_t CBlockDigest::Value() const
{
    return XXH3_64bits_digest(m_state.get());
}
