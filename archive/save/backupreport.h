#pragma once

#include "platform/rotategenerations.h"

#include <string>
#include <vector>

// What a successful save did, beyond succeeding.
struct BackupReport
{
    int nTables = 0;
    // Where the replaced script was kept because the database held no
    // archive-index table any more; empty when nothing was kept.
    std::string strPrevious;
    // Earlier scripts dropped because they could not take their names.
    std::vector<LostGeneration> lostGenerations;
};

// The text a user is shown for a successful save: the usual one, and when no
// table was found, a second line saying so and where the old script is; a
// line for each earlier script that could not be kept.
std::string BackupSuccessText(const BackupReport& report);
