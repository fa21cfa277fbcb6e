#pragma once

// Whether the database layer's diagnostic lines ("MySQL Error: ...") are
// shown, on standard error: they are for developers, and only shown when
// asked for by TOLMARIN_DEBUG=1 in the environment.
bool DiagnosticsAsked();
