#pragma once

#include "platform/framework/dialogtemplate.h"

constexpr UINT IDD_MAIN_DIALOG = 102;
constexpr UINT IDR_MAINFRAME = 128;
constexpr UINT IDC_SAVE_ARCHIVE = 1000;
constexpr UINT IDC_RESTORE_ARCHIVE = 1001;
constexpr UINT IDC_EXIT = 1002;
constexpr UINT IDC_PROGRESS = 1003;
constexpr UINT IDC_PROGRESS_TEXT = 1004;

// The dialog templates of the program, by id; null for an unknown id.
const DialogTemplate* FindDialogTemplate(UINT nID);
