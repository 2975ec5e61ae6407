// The settings that start-up takes from the settings file: a missing or
// unreadable file gets every default written; the stored values go into the
// application's globals; every start writes the globals back with the time
// and a raised use counter.
#pragma once

constexpr const char *kSettingsFileName = "Morva24_prefs";

// Reads and rewrites the named settings file (in the settings folder).
void MORVA_ReconcileSettings(const char *fileName = kSettingsFileName);
