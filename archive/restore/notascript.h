#pragma once

#include <string>

struct RestorePlan;

// Why the file strFileName, planned as plan, is no script of this program,
// nothing of which may run; empty for a script.
std::string NotAScript(const RestorePlan& plan, const std::string& strFileName);

// Why a file that is no regular file (a device, which may never end; a
// folder) is not read as a script.
std::string NotARegularFile(const std::string& strFileName);
