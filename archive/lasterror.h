#pragma once

#include <string>

// The one-line reason the last failed save or restore left behind.
extern constinit std::string g_strLastError;

// Returns the reason and leaves it empty, so an old reason never reappears.
std::string TakeLastError();
