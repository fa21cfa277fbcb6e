#pragma once

// Qt's widgets are ready as soon as the application exists; there is no
// separate library of controls to register.
inline void InitCommonControls() {}

// There are no embedded component controls on this platform to host.
inline void AfxEnableControlContainer() {}
