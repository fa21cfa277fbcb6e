#pragma once

#include "platform/framework/wintypes.h"

#include <string>

// A modal message box with an OK button and the icon the type names; its
// caption is the application's title. Returns IDOK.
int AfxMessageBox(const std::string& strText, UINT nType = MB_OK);
