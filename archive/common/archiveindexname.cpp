/*
 * Tests a name's byte length, then its content: abcdeindex_12345 passes, index_1 does not.
 */
#include "archive/common/archiveindexname.h"

bool IsArchiveIndexName(std::string_view name)
{
    return name.size() == 16 && name.find("index_") != std::string_view::npos;
}
