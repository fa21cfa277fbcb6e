#pragma once

class CByteSink;
struct DumpContext;
struct SharedSave;

// Writes the pieces in order as their readers hand them on; false when a
// piece failed or the user cancelled.
bool WritePieces(SharedSave& shared, CByteSink& file, DumpContext& context);
