// The macro file pages: the eight key macros saved to a macro file on any
// storage device (also a blank disc) and loaded back.
//
// Save: "SAVE MACROS:" (the device; the engine's save volume preselected)
//   -> the folder page ("SELECT FOLDER:") -> "FILE NAME:" (default
//   "MYMACROS", at most 28 characters) -> "<NAME>.MAC" written by the macro
//   manager, "MACROS SAVED". A name in use asks "OVERWRITE FILE?"; NO keeps
//   the name page open. The old file is never deleted first: the manager
//   writes beside it and replaces it only once the new one is whole, so a
//   save that fails ("SAVE FAILED" / "CANT SAVE MACROS") keeps it.
// Save to a blank disc: the chooser stages it in "Disk Images" of the system
//   volume's "Temp" folder and asks "NAME DISK:"; the file goes into the
//   folder of that name, which is flushed to the disk before the image and
//   burn job is queued.
// Load: "LOAD MACROS:" (the device) -> the file page "LOAD MACROS:" ->
//   ENTER on a name holding ".mac" or ".MAC" loads it ("MACROS LOADED" or
//   "LOAD FAILED" / "CANT LOAD MACROS"); other files "NOT A MACRO FILE".
// While a macro records or plays, both choosers show "CAN'T CONTINUE" over
// "MACRO RECORDING" or "MACRO PLAYING" and the chain ends.
#pragma once

#include "dialog/ExploreDirDialog.h"
#include "dialog/ExploreFileDialog.h"
#include "dialog/PreferenceChoiceDialogs.h"
#include "dialog/StorageDeviceDialog.h"

class SaveMacrosToDialog : public SaveStorageDeviceDialog, public NamedPage {
public:
    explicit SaveMacrosToDialog(int level);
    void Initialize() override;
    int Accept() override;
    const char *ClassName() const override { return "SaveMacrosToDialog"; }

private:
    char name[32] = {};
};

class LoadMacrosFromDialog : public SaveStorageDeviceDialog, public NamedPage {
public:
    explicit LoadMacrosFromDialog(int level);
    void Initialize() override;
    int Accept() override;
    const char *ClassName() const override { return "LoadMacrosFromDialog"; }
};

class SaveMacrosExploreDirDialog : public ExploreDirDialog {
public:
    SaveMacrosExploreDirDialog(MorvaDirExplorer *explorer, int level);
    int Accept() override;
    const char *ClassName() const override { return "SaveMacrosExploreDirDialog"; }

private:
    char name[32] = {};
};

class SaveMacrosNameFileDialog : public LongNameDialog, public NamedPage {
public:
    // `name` is the caller's buffer: it holds the default and receives the
    // name typed, at most `maxLength` characters.
    SaveMacrosNameFileDialog(const char *title, char *name, int maxLength, int level);
    int Accept() override;
    const char *ClassName() const override { return "SaveMacrosNameFileDialog"; }

    // The longest name the pages offer.
    static constexpr int kMaxName = 28;

private:
    char *name;
    int accepted = 0;
};

class LoadMacrosExploreFileDialog : public ExploreFileDialog {
public:
    LoadMacrosExploreFileDialog(MorvaDirExplorer *explorer, int level);
    void AddFields() override;
    int Accept() override;
    const char *ClassName() const override { return "LoadMacrosExploreFileDialog"; }
};
