#pragma once

#include <string>

class CScriptSession;

// Whether the session may do in its database all that a restore does to a
// table (create it, lock it, fill it, count it, rename it, drop it), tried
// on a table of the restore's own names, before anything else changes: a
// grant missing half-way would leave a database part old, part new. False,
// with g_strLastError naming the first privilege missing, when it may not.
bool CheckGrants(CScriptSession& session, const std::string& strDatabase);
