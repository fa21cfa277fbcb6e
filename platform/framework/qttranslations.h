#pragma once

// Qt's own texts (the message box's buttons, the standard dialogs) in
// Russian, as all the program's own texts are, whatever the desktop's
// language. Where Qt's translations are not installed they stay English.
void InstallQtTranslations();
