#pragma once

#include <string>

struct RestorePlan;

// Why the file strFileName, planned as plan, is no script of this program,
// nothing of which may run; empty for a script.
std::string NotAScript(const RestorePlan& plan, const std::string& strFileName);
