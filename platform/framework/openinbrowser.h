#pragma once

#include <functional>
#include <string>

// Asks the desktop to show a local page in its browser. When nothing can
// show it (no xdg-open, or no program for the page), onFailure is called
// later, from the event loop.
void OpenInBrowser(const std::string& strPath, std::function<void()> onFailure);
