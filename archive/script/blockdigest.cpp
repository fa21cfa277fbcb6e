#include "archive/script/blockdigest.h"

#include <new>
#include <xxhash.h>

void CBlockDigest::CFree::operator()(XXH3_state_s* pState) const
{
    XXH3_freeState(pState);
}

CBlockDigest::CBlockDigest() : m_state(XXH3_createState())
{
    if (!m_state)
        throw std::bad_alloc();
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
