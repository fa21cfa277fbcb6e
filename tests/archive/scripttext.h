#pragma once

#include <gtest/gtest.h>
#include <string>

// The text with the first `what` in it replaced; a test failure when there is none.
inline std::string Replaced(std::string text, const std::string& what, const std::string& with)
{
    std::size_t at = text.find(what);
    EXPECT_NE(at, std::string::npos) << what;
    if (at != std::string::npos)
        text.replace(at, what.size(), with);
    return text;
}

// A script a save writes, as the format before the blocks' digests has it:
// without its digest lines, so that its lines may be edited and still run.
inline std::string WithoutDigests(const std::string& script)
{
    std::string older;
    std::size_t start = 0;
    while (start < script.size()) {
        std::size_t end = script.find('\n', start);
        end = end == std::string::npos ? script.size() : end + 1;
        const std::string line = script.substr(start, end - start);
        if (line == "DO 'tolmarin script', 3;\r\n")
            older += "DO 'tolmarin script', 2;\r\n";
        else if (!line.starts_with("DO 'tolmarin block', '"))
            older += line;
        start = end;
    }
    return older;
}
