#pragma once

#include "platform/framework/wintypes.h"

#include <cstdint>
#include <vector>

constexpr std::uint32_t WS_TABSTOP = 0x00010000;
constexpr std::uint32_t BS_DEFPUSHBUTTON = 0x00000001;
constexpr std::uint32_t WS_EX_APPWINDOW = 0x00040000;

// A control of a dialog template; positions and sizes in dialog units.
struct DialogItemTemplate
{
    UINT nID;
    const char* pszClass;  // "Button", "Static" (a line of text) or "msctls_progress32"
    const char* pszText;
    int x, y, cx, cy;
    std::uint32_t dwStyle;
};

// A dialog described as data; its size is that of the client area.
struct DialogTemplate
{
    UINT nID;
    const char* pszCaption;
    int x, y, cx, cy;
    const char* pszFontName;
    int nPointSize;
    std::uint32_t dwStyle;
    std::uint32_t dwExStyle;
    std::vector<DialogItemTemplate> items;
};
