#pragma once

// Writes the composed screen as "screen.png" in the unit's home (under a
// temporary name renamed over the old file) and logs where, or why not.
// Called from the terminal's Ctrl-G and from SIGUSR1.
void MORVA_WriteScreenFile();
