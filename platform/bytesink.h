#pragma once

#include <string>
#include <string_view>

// Where a script's bytes go: the script file itself, or a spool that holds
// a block until its turn comes.
class CByteSink
{
public:
    virtual ~CByteSink() = default;
    // A failure raises CFileException.
    virtual void Write(std::string_view bytes) = 0;
    // Writes the bytes as Write does, but may take their buffer instead of
    // copying them, leaving in its place an empty string, with room when the
    // sink has a buffer to give back.
    virtual void Pass(std::string& bytes)
    {
        Write(bytes);
        bytes.clear();
    }
};
