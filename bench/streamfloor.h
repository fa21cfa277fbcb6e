#pragma once

#include <string>
#include <vector>

// The least a save can cost: every row of the tables read through the C
// API with a streamed result, and discarded. Returns the bytes of values
// read, or -1 on a server error; nRows: the rows read.
long long ReadTablesStreamed(const std::string& strDatabase, unsigned int nPort, const std::vector<std::string>& tables,
                             long long& nRows);
