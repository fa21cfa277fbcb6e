#pragma once

#include <string>

// Shows the local page strPath in a window of the program's own, the one
// window reused on each call: it reads the same on a machine without a
// browser, and never hands the page to a program that might open its source
// in a terminal. Links out of the page go to the desktop.
void ShowHelpWindow(const std::string& strPath);
