#pragma once

#include <string_view>

// Where a script's bytes go: the script file itself, or a spool that holds
// a block until its turn comes.
class CByteSink
{
public:
    virtual ~CByteSink() = default;
    // A failure raises CFileException.
    virtual void Write(std::string_view bytes) = 0;
};
