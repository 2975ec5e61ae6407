// The pages of the machine's own settings: the screen mode, skin, colours
// and cursor position of the main screen, the remote-bus ports, the serial
// receive threshold and record recovery. They live in the settings file
// "Morva24_prefs" of the settings folder, not in the recorder's preference
// record; start-up reads them into the MORVA_* globals (settings/
// MorvaGlobals.h). Each page is opened by its menu entry at the entry's
// chain level.
//
// | page                        | key written                           | on a change                          |
// |-----------------------------|---------------------------------------|--------------------------------------|
// | GraphicsResModeDialog       | "graphics_resolution"                 | "REBOOT TO CHANGE" / "RODORERIV RES" |
// | GraphicsResolutionDialog    | "graphics_width", "graphics_height"   | the screen switched at once          |
// | GraphicsSkinDialog          | "graphics_skin" (+ "graphics_skin_path") | the skin shown at once            |
// | LabelColourDialog           | "grafix_label_colour"                 | the labels recoloured at once        |
// | WaveFormColourDialog        | "grafix_wave_colour"                  | the waveforms recoloured at once     |
// | CursorPositionDialog        | "grafix_cursor_position"              | the play cursor moved at once        |
// | RemotePortConfigureDialog   | "remote_port_mode"                    | "REBOOT TO CHANGE" / "REMOTE PORT"   |
// | CommPortThresholdDialog     | "comm_port_threshold"                 | "REBOOT TO CHANGE" / "COMM PORT THRSH"|
// | RecordRecoveryEnabledDialog | "record_recovery_mode"                | "SHUTDOWN TO" / "ENABLE CHANGES",    |
// |                             |                                       | then the shut-down question          |
//
// Rules of the room:
// - Accepting the value in force writes nothing and shows nothing. The
//   file is opened and written back within the one handler that changes
//   it (a TPreferences on the stack), so every write holds every other key
//   as the file held it.
// - The screen pages set their global with the file; so do the remote
//   port and the threshold pages, though the ports take the new value only
//   at the next start. The resolution mode and record recovery keep the
//   start-up value in their globals: accepting a new resolution mode twice
//   writes the file both times.
// - A settings file that cannot be read reads as 0 for every key.
//
// Everything runs on the dialog manager's task; the modal messages run the
// manager's loop nested until they are dismissed.
#pragma once

#include <cstdint>
#include <string>

#include "dialog/PreferenceChoiceDialogs.h"
#include "dialog/PreferencePages.h"

namespace screenpref {

constexpr const char *kSettingsFile = "Morva24_prefs";
// The integer stored under `key` in the settings file; 0 when the file or
// the key is missing or the file cannot be read. The file is not written.
int32_t ReadSetting(const char *key);

}  // namespace screenpref

// A one-of-several page of the settings file: the two-line template and
// the class name the menu tests list.
class SettingsChoiceDialog : public SelectionDialog, public NamedPage {
public:
    const char *FormatString() override { return format; }
    const char *ClassName() const override { return className; }

protected:
    SettingsChoiceDialog(const char *className, const char *format, int level);

private:
    const char *className;
    const char *format;
};

// "SELECT RES:" "800x600 1024x768": the older display's mode, read at the
// next start.
class GraphicsResModeDialog : public SettingsChoiceDialog {
public:
    explicit GraphicsResModeDialog(int level);
    int InitialValue() override;
    int Accept() override;
};

// "CURSOR POSITION:" "LEFT  MID  RIGHT".
class CursorPositionDialog : public SettingsChoiceDialog {
public:
    explicit CursorPositionDialog(int level);
    int InitialValue() override;
    int Accept() override;
};

// "REMOTE PORT:" "COM1 COM2 BOTH": the remote-bus ports opened at start.
class RemotePortConfigureDialog : public SettingsChoiceDialog {
public:
    explicit RemotePortConfigureDialog(int level);
    int InitialValue() override;
    int Accept() override;
};

// "COMM PORT THRSH:" "AUTO   8   14": the serial receive threshold (0
// automatic, 8 or 14 bytes), taken at the next start.
class CommPortThresholdDialog : public SettingsChoiceDialog {
public:
    explicit CommPortThresholdDialog(int level);
    int InitialValue() override;
    int Accept() override;
};

// "RECORD RECOVERY:" "DISABLED ENABLED": the record-recovery manager
// follows the file at the next start, so a change ends in the shut-down
// question.
class RecordRecoveryEnabledDialog : public SettingsChoiceDialog {
public:
    explicit RecordRecoveryEnabledDialog(int level);
    int InitialValue() override;
    int Accept() override;
};

// "SELECT RES:" over the screen modes: the three the unit's displays take
// ("1600 x 900", "1440 x 900", "1024 x 600 Touch"), all six of the table
// with the I/O debug switch on. The W key accepts as ENTER does.
class GraphicsResolutionDialog : public PreferenceListDialog {
public:
    explicit GraphicsResolutionDialog(int level);
    int ButtonPress(unsigned key) override;
    int Accept() override;
    // The table row of a list position.
    int TableIndex(int position) const { return position + (shortList ? kShortListFirstRow : 0); }

    static constexpr int kShortListFirstRow = 3;

protected:
    int Initial() const override;

private:
    GraphicsResolutionDialog(bool shortList, int level);
    // A modal message at level 0, waited for.
    static void ShowModal(const char *line0, const char *line1);

    bool shortList;
};

// "SELECT SKIN:" over the four built-in skins and up to 32 pictures of
// the system folder "Custom/Skins", each shown by its file name.
class GraphicsSkinDialog : public PreferenceListDialog {
public:
    static constexpr int kMaxSkinFiles = 32;
    static constexpr int kPathSize = 1024;

    explicit GraphicsSkinDialog(int level);
    void AddFields() override;
    int Accept() override;
    int SkinFileCount() const { return fileCount; }

protected:
    int Initial() const override;
    void AddValues(ValueField *field) override;

private:
    char paths[kMaxSkinFiles][kPathSize] = {};
    char names[4 + kMaxSkinFiles][17] = {};
    int fileCount = 0;
    int currentFile = 0;  // the file whose path is the custom skin's
};

// "LABEL COLOUR:" over "BLACK", "WHITE", "YELLOW".
class LabelColourDialog : public PreferenceListDialog {
public:
    explicit LabelColourDialog(int level);
    int Accept() override;

protected:
    int Initial() const override;
};

// "WAVE/BAR COLOUR:" over the five waveform colour pairs.
class WaveFormColourDialog : public PreferenceListDialog {
public:
    explicit WaveFormColourDialog(int level);
    int Accept() override;

protected:
    int Initial() const override;
};
