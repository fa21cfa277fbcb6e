#pragma once

// What a save does with its script beyond writing it, as the command line
// asks: how many earlier scripts it keeps beside the new one (<script>.1,
// the newest, to .N; 0 keeps none), and whether it writes the script
// compressed, in zstd frames (a script named *.zst is written so whatever
// this says).
struct SavePolicy
{
    unsigned int keepGenerations = 0;
    bool compressScript = false;
};

inline SavePolicy& GetSavePolicy()
{
    static SavePolicy policy;
    return policy;
}
