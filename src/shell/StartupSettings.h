// The settings that start-up takes from the settings file: a missing file,
// or one that holds no settings, gets every default written; the stored
// values go into the application's globals; every start writes the globals
// back with the time and a raised use counter. A file that exists but cannot
// be read (or is no regular file) is left alone: the defaults serve this run
// only and the note below says why.
#pragma once

#include <string>

constexpr const char *kSettingsFileName = "Morva24_prefs";

// Reads and rewrites the named settings file (in the settings folder).
void MORVA_ReconcileSettings(const char *fileName = kSettingsFileName);

// What the last reconcile has to say about the file (a corrupt file
// replaced, an unreadable one left alone), one line ending in a newline; empty
// when the file was read or was missing. Start-up logs it once the debug log
// is open.
const std::string &MORVA_SettingsNote();
