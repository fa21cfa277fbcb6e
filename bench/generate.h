#pragma once

#include <string>

// The benchmark's data sets, each from a fixed seed, in a database made
// anew. Rows are shaped like a recordings index (about 88 bytes of values
// a row). False on a server error.
enum class EDataSet
{
    // Three archive-index tables of 50, 30 and 20 percent of the rows, and
    // a few tables that are not archive-index tables.
    Three,
    // The recorder's own shape: the current recording's table holds 80
    // percent of the rows, three older ones the rest; a BIGINT key, two
    // secondary keys, paths holding backslashes and Cyrillic.
    Recorder,
    // One table holding every row.
    One,
    // 300 tables sharing the rows.
    Many,
    // One table of wide rows: texts of up to 4.8 MB that hold quotes and
    // backslashes, blobs of up to 2.4 MB, rows of up to 13 MB in the script.
    Wide,
};

bool GenerateArchive(const std::string& strDatabase, EDataSet set, long nRows);
