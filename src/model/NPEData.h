// The parameters of one edit, kept with its undo level. Only the lifetime
// the song needs is here; the parameter fields come with the edit
// parameters themselves.
#pragma once

class NPEData {
public:
    NPEData() { Reset(1); }
    ~NPEData() = default;
    // Clears the parameters; with withDefaults also sets their defaults.
    void Reset(int withDefaults) { (void)withDefaults; }
};
