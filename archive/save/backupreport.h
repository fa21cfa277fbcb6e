#pragma once

#include "platform/rotategenerations.h"

#include <string>
#include <vector>

// What a successful save did, beyond succeeding.
struct BackupReport
{
    // Earlier scripts dropped because they could not take their names.
    std::vector<LostGeneration> lostGenerations;
};

// The text a user is shown for a successful save: the usual one, and a line
// for each earlier script that could not be kept.
std::string BackupSuccessText(const BackupReport& report);
