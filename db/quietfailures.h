#pragma once

// While one lives on a thread, a statement of that thread that fails leaves
// its reason on its connection only, without the diagnostic line: for a
// statement whose failure is expected now and then and is no outcome of its
// own (a probe answered by a refusal, a run that is made again whole).
class CQuietFailures
{
public:
    CQuietFailures();
    ~CQuietFailures();
    CQuietFailures(const CQuietFailures&) = delete;
    CQuietFailures& operator=(const CQuietFailures&) = delete;

    static bool IsQuiet();
};
