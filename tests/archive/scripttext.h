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
