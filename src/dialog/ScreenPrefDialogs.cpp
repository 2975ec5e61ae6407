/*
 * Lets the user change display, port and recovery settings and keeps them in the settings file. A
 * page starts on the row for the stored or running value, and its Accept turns the chosen row back
 * into a value. A new value is written to the file, then either applied to the running screen or
 * announced as waiting for a restart. The MORVA_ globals hold the values in use and are what a
 * choice is mostly compared with. TPreferences writes as it is destroyed, so the scopes around it
 * decide when the file is complete.
 */
#include "dialog/ScreenPrefDialogs.h"

#include <cstdio>
#include <cstring>

#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "dialog/MessageDialog.h"
#include "dialog/PanelKey.h"
#include "dialog/QuitDialog.h"
#include "dialog/ValueField.h"
#include "file/FileSystem.h"
#include "grafix/Grafix.h"
#include "grafix/GrafixResolution.h"
#include "grafix/GrafixSkins.h"
#include "model/Prefs.h"
#include "rtx/RTXDebug.h"
#include "settings/MorvaGlobals.h"
#include "settings/Options.h"
#include "settings/TPreferences.h"

namespace screenpref {

// A missing file or key gives 0, the same as a stored 0, so value 0 has to be an acceptable
// default for a key read this way.
int32_t ReadSetting(const char *key)
{
    TPreferences prefs(kSettingsFile, TPreferences::Access::ReadOnly);
    int32_t value = 0;
    if (prefs.InitCheck() != B_OK || prefs.FindInt32(key, &value) != B_OK)
        return 0;
    return value;
}

}  // namespace screenpref

namespace {

using screenpref::kSettingsFile;

// Writes one integer key: the file is read, the key set and the whole file
// written back as the object goes.
void WriteSetting(const char *key, int32_t value)
{
    TPreferences prefs(kSettingsFile);
    prefs.ReplaceInt32(key, value);
}

// The restart notice over a page whose setting is read at the next start:
// chained, so its key closes the page too. A pop count (0).
int RebootNotice(const Dialog &page, const char *what) { return page.Message("REBOOT TO CHANGE", what, 1); }

// A message at level 0, shown until a key dismisses it.
void ShowModal(Dialog *page)
{
    // Once pushed, the page belongs to the manager. Without a manager it is freed here, nothing is
    // shown and the caller simply goes on.
    DialogManager *manager = theDialogManager;
    if (!manager) {
        delete page;
        return;
    }
    manager->PushDialog(page);
    manager->ProcessDialog();
}

// The row order is fixed by the numbers Grafix uses: row 0 is 1920 x 1200 and row 5 is 1024 x 600.
// The short list is rows 3 to 5 of this one, so a change to either list has to keep both and
// kShortListFirstRow in agreement.
constexpr const char *kFullResolutionList = "&1920 x 1200       &1920 x 1080       &1680 x 1050      &1600 x 900       "
                                            "&1440 x 900       &1024 x 600 Touch";
constexpr const char *kShortResolutionList = "&1600 x 900       &1440 x 900       &1024 x 600 Touch";

}  // namespace

// ---- choice pages -----------------------------------------------------------

SettingsChoiceDialog::SettingsChoiceDialog(const char *className, const char *format, int level)
    : SelectionDialog(level, 0, 0), className(className), format(format)
{}

GraphicsResModeDialog::GraphicsResModeDialog(int level)
    : SettingsChoiceDialog("GraphicsResModeDialog", "SELECT RES:\n&800x600 &1024x768", level)
{}

// Reads the file and not the global, so a mode already chosen but still waiting for the restart
// shows as selected.
int GraphicsResModeDialog::InitialValue() { return screenpref::ReadSetting("graphics_resolution"); }

int GraphicsResModeDialog::Accept()
{
    const int index = Choice();
    if (index == MORVA_grafixResolution)
        return Dialog::Accept();
    // The global keeps the start-up mode: the new one applies at the next
    // start, and choosing it again writes again.
    WriteSetting("graphics_resolution", index);
    return RebootNotice(*this, "RODORERIV RES");
}

CursorPositionDialog::CursorPositionDialog(int level)
    : SettingsChoiceDialog("CursorPositionDialog", "CURSOR POSITION:\n&LEFT  &MID  &RIGHT", level)
{}

int CursorPositionDialog::InitialValue() { return MORVA_grafixCursorPos; }

int CursorPositionDialog::Accept()
{
    const int index = Choice();
    // Unlike the resolution mode, this takes effect at once: global, file and screen all change
    // here, and no restart notice follows. Accepting the position in force writes nothing.
    if (index != MORVA_grafixCursorPos) {
        MORVA_grafixCursorPos = index;
        WriteSetting("grafix_cursor_position", index);
        if (Grafix *screen = theGrafix)
            screen->CursorPosition(index);
    }
    return Dialog::Accept();
}

RemotePortConfigureDialog::RemotePortConfigureDialog(int level)
    : SettingsChoiceDialog("RemotePortConfigureDialog", "REMOTE PORT:\n&COM1 &COM2 &BOTH", level)
{}

int RemotePortConfigureDialog::InitialValue() { return screenpref::ReadSetting("remote_port_mode"); }

int RemotePortConfigureDialog::Accept()
{
    const int index = Choice();
    if (index == MORVA_remoteCommPort)
        return Dialog::Accept();
    WriteSetting("remote_port_mode", index);
    // The global follows the file at once although the port changes only after a restart, so
    // accepting the same choice again brings no second write or notice.
    MORVA_remoteCommPort = index;
    return RebootNotice(*this, "REMOTE PORT");
}

CommPortThresholdDialog::CommPortThresholdDialog(int level)
    : SettingsChoiceDialog("CommPortThresholdDialog", "COMM PORT THRSH:\n&AUTO   &8   &14", level)
{}

// Turns the stored threshold into its row, the reverse of the table in Accept: 8 is row 1, 14 is
// row 2, and any other number shows as AUTO.
int CommPortThresholdDialog::InitialValue()
{
    switch (screenpref::ReadSetting("comm_port_threshold")) {
    case 8: return 1;
    case 14: return 2;
    default: return 0;
    }
}

int CommPortThresholdDialog::Accept()
{
    static constexpr int32_t kThreshold[] = {0, 8, 14};
    const int index = Choice();
    // Row 2 stores 14, which InitialValue reads back as row 2; a row outside the table falls back
    // to 0, AUTO. The comparison below uses this value and not the row, because the global holds
    // the threshold itself.
    const int32_t value = index >= 0 && index <= 2 ? kThreshold[index] : 0;
    if (value == MORVA_commPortThreshold)
        return Dialog::Accept();
    WriteSetting("comm_port_threshold", value);
    MORVA_commPortThreshold = value;
    return RebootNotice(*this, "COMM PORT THRSH");
}

RecordRecoveryEnabledDialog::RecordRecoveryEnabledDialog(int level)
    : SettingsChoiceDialog("RecordRecoveryEnabledDialog", "RECORD RECOVERY:\n&DISABLED &ENABLED", level)
{}

// Any nonzero flag counts as enabled. The flag is the running state, which Accept leaves alone, so
// the page shows the old choice until the restart.
int RecordRecoveryEnabledDialog::InitialValue() { return MORVA_useCFTFlag != 0 ? 1 : 0; }

int RecordRecoveryEnabledDialog::Accept()
{
    const int index = Choice();
    if (index == (MORVA_useCFTFlag != 0 ? 1 : 0))
        return Dialog::Accept();
    {
        // This block has to close before the pages below open: the file is written at its end, and
        // the new mode must be stored before the shutdown page can act.
        TPreferences prefs(kSettingsFile);
        if (index == 1) {
            prefs.ReplaceInt32("record_recovery_mode", 1);
            // The warning about recovery's cost shows again.
            if (::Prefs *p = prefpage::CurrentPrefs())
                p->RecoveryWarningEnabledFlag(1);
            // The warning flag belongs to Prefs and not to the settings file, so it needs its own
            // dirty mark to be saved.
            prefpage::MarkDirty(Controller::kDirtyPrefs);
            RTXDebug::Printf("CFT: Record recovery enabled\n");
        } else {
            prefs.ReplaceInt32("record_recovery_mode", 0);
            RTXDebug::Printf("CFT: Record recovery disabled\n");
        }
    }  // written here
    // The record-recovery manager follows the file at the next start.
    ShowModal(new MessageDialog("SHUTDOWN TO", "ENABLE CHANGES", 0));
    // Each ShowModal returns only when its page has been dealt with, so the notice is read before
    // the shutdown page appears.
    ShowModal(new ShutdownDialog(0));
    return Dialog::Accept();
}

// ---- the screen mode --------------------------------------------------------

GraphicsResolutionDialog::GraphicsResolutionDialog(int level) : GraphicsResolutionDialog(MORVA_ioDebugFlag == 0, level)
{}

// The list is chosen once and remembered in `shortList`, so rows are converted for the list on
// display even if MORVA_ioDebugFlag changes while the page is open. With that flag at 0 the short
// list is offered.
GraphicsResolutionDialog::GraphicsResolutionDialog(bool shortList, int level)
    : PreferenceListDialog({"GraphicsResolutionDialog", "SELECT RES:     ", "xxxxxxxxxxxxxxxx", 0, 16,
                            shortList ? kShortResolutionList : kFullResolutionList},
                           level),
      shortList(shortList)
{}

int GraphicsResolutionDialog::Initial() const
{
    const int row = Grafix::GetResolution();
    if (!shortList)
        return row;
    // In the short list mode 4, 1440 x 900, is row 1. Modes 0 to 2 are not in it and would give a
    // negative row, so they start on row 0.
    return row - kShortListFirstRow < 0 ? 0 : row - kShortListFirstRow;
}

int GraphicsResolutionDialog::ButtonPress(unsigned key)
{
    // The keyboard's W accepts, as on the screen's own mode switch.
    if (key == panelkey::kLetterA + ('W' - 'A'))
        key = panelkey::kEnter;
    return PreferenceListDialog::ButtonPress(key);
}

void GraphicsResolutionDialog::ShowModal(const char *line0, const char *line1)
{
    ::ShowModal(new MessageDialog(line0, line1, 0));
}

int GraphicsResolutionDialog::Accept()
{
    // `index` counts in the full list whichever list is shown; 0 to 3 are the modes from 1920 x
    // 1200 down to 1600 x 900, the ones questioned below when the touch panel is in use.
    const int index = TableIndex(Position());
    const auto monitors = grafix::MonitorConfig(Grafix::GetMonitorConfig());
    if (monitors == grafix::MonitorConfig::Internal) {
        // The built-in panel alone runs at its own size only.
        ShowModal("NO EXT DISPLAY", "PRESS ANY BUTTON");
        return Complete();
    }
    // With the touch panel beside the monitor, the larger modes leave the
    // panel unusable.
    if (monitors == grafix::MonitorConfig::Dual && index <= 3 &&
        Confirm("INVALID ON TOUCH", "PROCEED?", 0, "NO", "YES") != 1)
        return Continue();
    int width = 0, height = 0;
    // The mode is tried before anything is stored, so a refused one leaves the file as it was and
    // the page open. The call also fills in the width and height, and the file keeps these instead
    // of the row.
    if (Grafix::SetResolution(index, &width, &height, 1) != 0) {
        ShowModal("INVALID RES", "PRESS ANY BUTTON");
        return Continue();
    }
    {
        TPreferences prefs(kSettingsFile);
        prefs.ReplaceInt32("graphics_width", width);
        prefs.ReplaceInt32("graphics_height", height);
    }
    return Dialog::Accept();
}

// ---- the skin ---------------------------------------------------------------

GraphicsSkinDialog::GraphicsSkinDialog(int level)
    : PreferenceListDialog({"GraphicsSkinDialog", "SELECT SKIN:    ", "xxxxxxxxxxxxxxxx", 0, 16, nullptr}, level)
{}

void GraphicsSkinDialog::AddFields()
{
    // `fileCount` goes in as the room in `paths` and comes back as the number found. A failed
    // listing sets it to 0, which leaves just the built-in skins. This has to be done before the
    // base's AddFields, as AddValues fills the rows from these members.
    fileCount = kMaxSkinFiles;
    if (FileSystem *fs = theFileSystem; !fs || fs->GetFileList("Custom/Skins", paths, &fileCount) != err::NoError)
        fileCount = 0;
    // The custom skin in force is offered first; the first file when none
    // of them is it.
    currentFile = -1;
    for (int i = 0; i < fileCount; ++i) {
        RTXDebug::Printf("***Skins: %d: '%s'\n", i, paths[i]);
        if (currentFile < 0 && std::strcmp(paths[i], MORVA_grafixSkinPath) == 0)
            currentFile = i;
    }
    if (currentFile < 0)
        currentFile = 0;
    PreferenceListDialog::AddFields();
}

// Built-in skins come first and the files after them, so row kGrafixSkinCount + i is paths[i];
// Initial and Accept both depend on this order. Names are padded or cut to 16 characters, and a
// file shows without its folders: "Custom/Skins/Night" becomes "Night" and eleven blanks.
void GraphicsSkinDialog::AddValues(ValueField *field)
{
    int n = 0;
    for (const char *skin : GRAFIX_skinTypes)
        std::snprintf(names[n++], sizeof names[0], "%-16.16s", skin);
    for (int i = 0; i < fileCount; ++i) {
        const char *slash = std::strrchr(paths[i], '/');
        std::snprintf(names[n++], sizeof names[0], "%-16.16s", slash ? slash + 1 : paths[i]);
    }
    for (int i = 0; i < n; ++i)
        field->AddValue(names[i]);
}

int GraphicsSkinDialog::Initial() const
{
    // A built-in skin's number is also its row. The number for a custom skin does not say which
    // file it is, so the row comes from the path match made in AddFields.
    if (MORVA_grafixSkin < kGrafixSkinCount)
        return MORVA_grafixSkin;
    return kGrafixSkinCount + currentFile;  // a custom skin
}

int GraphicsSkinDialog::Accept()
{
    const int position = Position();
    const int file = position - kGrafixSkinCount;
    // A row past the built-in skins counts as custom only if a file stands behind it; otherwise
    // Accept closes the page and changes nothing.
    const bool custom = file >= 0 && file < fileCount;
    // The skin in force: a built-in one, or the custom skin's own file.
    if (position == MORVA_grafixSkin ||
        (custom && MORVA_grafixSkin == kGrafixCustomSkin && std::strcmp(paths[file], MORVA_grafixSkinPath) == 0) ||
        (position >= kGrafixSkinCount && !custom))
        return Dialog::Accept();
    // A custom skin is stored as its path plus the marker kGrafixCustomSkin. Its row is not
    // stored, because that depends on which files are present at the time.
    int stored = position;
    {
        TPreferences prefs(kSettingsFile);
        if (custom) {
            std::snprintf(MORVA_grafixSkinPath, kGrafixSkinPathSize, "%s", paths[file]);
            prefs.ReplaceString("graphics_skin_path", MORVA_grafixSkinPath);
            stored = kGrafixCustomSkin;
        }
        prefs.ReplaceInt32("graphics_skin", stored);
        MORVA_grafixSkin = stored;
    }  // written here
    // Runs after the block has written the file. SetSkin receives only the number, so for a custom
    // skin the path global has to be set by now.
    if (Grafix *screen = theGrafix)
        screen->SetSkin(stored);
    return Dialog::Accept();
}

// ---- colours ----------------------------------------------------------------

LabelColourDialog::LabelColourDialog(int level)
    : PreferenceListDialog({"LabelColourDialog", "LABEL COLOUR:", nullptr, 0, 16, "&BLACK&WHITE&YELLOW"}, level)
{}

// The stored number is the row itself: 0 black, 1 white, 2 yellow.
int LabelColourDialog::Initial() const { return MORVA_grafixLabelColour; }

int LabelColourDialog::Accept()
{
    const int position = Position();
    if (position != MORVA_grafixLabelColour) {
        MORVA_grafixLabelColour = position;
        WriteSetting("grafix_label_colour", position);
        // The colour is saved even when there is no screen object; with one, it is also applied at
        // once and needs no restart.
        if (Grafix *screen = theGrafix)
            screen->LabelColour(position);
    }
    return Dialog::Accept();
}

// The order of this list is part of the saved format, since the row is stored as it is: 3 means
// BLACK/ORANGE. A new colour therefore has to go at the end, or existing settings would change
// their meaning.
WaveFormColourDialog::WaveFormColourDialog(int level)
    : PreferenceListDialog({"WaveFormColourDialog", "WAVE/BAR COLOUR:", nullptr, 0, 16,
                            "&BLACK/LIGHT-BLUE&BLACK/BLUE&BLACK/PURPLE&BLACK/ORANGE&BLACK/GREY"},
                           level)
{}

int WaveFormColourDialog::Initial() const { return MORVA_grafixWaveColour; }

int WaveFormColourDialog::Accept()
{
    const int position = Position();
    // Accepting the colour in force skips both the file write and the screen update.
    if (position != MORVA_grafixWaveColour) {
        MORVA_grafixWaveColour = position;
        WriteSetting("grafix_wave_colour", position);
        if (Grafix *screen = theGrafix)
            screen->WaveFormColour(position);
    }
    return Dialog::Accept();
}
