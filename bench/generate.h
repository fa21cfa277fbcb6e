#pragma once

#include <string>

// Fills the database with archive-index tables shaped like a recordings
// index (about 88 bytes of values a row), from a fixed seed, plus a few
// tables that are not archive-index tables. The rows are split over three
// tables, 50, 30 and 20 percent. False on a server error.
bool GenerateArchive(const std::string& strDatabase, long nRows);
