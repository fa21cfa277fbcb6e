/*
 * Counts the live guards per thread, so ending a nested one keeps quiet.
 */
#include "db/quietfailures.h"

namespace {

thread_local int t_nQuiet = 0;

}  // namespace

CQuietFailures::CQuietFailures()
{
    ++t_nQuiet;
}

CQuietFailures::~CQuietFailures()
{
    --t_nQuiet;
}

bool CQuietFailures::IsQuiet()
{
    return t_nQuiet > 0;
}
