#include "res/resource.h"

namespace {

constexpr std::uint32_t kDialogStyle = 0x90C800C8;  // popup, visible, caption, system menu, modal frame
constexpr std::uint32_t kButtonStyle = 0x50010000;  // child, visible, tab stop; not the default button
constexpr std::uint32_t kControlStyle = 0x50000000;  // child, visible

const DialogTemplate kMainDialog{
    IDD_MAIN_DIALOG,
    "Tolmarin",
    0, 0, 159, 104,
    "MS Shell Dlg", 8,
    kDialogStyle,
    WS_EX_APPWINDOW,
    {
        {IDC_SAVE_ARCHIVE, "Button", "Сохранить данные об архиве записей", 3, 4, 150, 14, kButtonStyle},
        {IDC_RESTORE_ARCHIVE, "Button", "Восстановить данные об архиве записей", 3, 21, 150, 14, kButtonStyle},
        // The wider gap keeps the exit button apart from the two commands.
        {IDC_EXIT, "Button", "Выход", 3, 47, 150, 14, kButtonStyle},
        // How far a running command has come; the line may take three lines
        // with its rate and the time left.
        {IDC_PROGRESS, "msctls_progress32", "", 3, 65, 150, 8, kControlStyle},
        {IDC_PROGRESS_TEXT, "Static", "", 3, 75, 153, 26, kControlStyle},
    },
};

}  // namespace

const DialogTemplate* FindDialogTemplate(UINT nID)
{
    return nID == IDD_MAIN_DIALOG ? &kMainDialog : nullptr;
}
