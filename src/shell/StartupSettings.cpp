#include "shell/StartupSettings.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "filelib/CFTManager.h"
#include "settings/MorvaGlobals.h"
#include "settings/TPreferences.h"

namespace {

// The defaults of a new settings file, in their order; record recovery
// follows the disc-burning keys.
void WriteDefaults(TPreferences &prefs)
{
    prefs.SetInt64("last_used", int64_t(std::time(nullptr)));
    prefs.SetInt32("use_count", 0);
    prefs.SetString("user_string", "Morva6");
    prefs.SetInt32("graphics_resolution", 1);
    prefs.SetInt32("graphics_width", 1440);
    prefs.SetInt32("graphics_height", 900);
    prefs.SetInt32("graphics_skin", 0);
    prefs.SetString("graphics_skin_path", "");
    prefs.SetInt32("grafix_label_colour", 0);
    prefs.SetInt32("grafix_wave_colour", 0);
    prefs.SetInt32("grafix_cursor_position", 1);
    prefs.SetInt32("grafix_expand_tracks_mode", 0);
    prefs.SetInt32("remote_port_mode", 2);
    prefs.SetInt32("comm_port_threshold", 0);
    prefs.SetString("DVDCD_file_system", "ISO 9660");
    prefs.SetString("DVDCD_preparer", "Ro-Zovevizo");
    prefs.SetString("DVDCD_Publisher", "Du Vidavivivo");
    prefs.SetString("DVDCD_volname", "KqTest Vol");
    prefs.SetInt32("DVDCD_printsize", 1);
    prefs.SetInt32("DVDCD_fifosize", 0x400000);
    prefs.SetInt32("DVDCD_writerspeed", 2);
    prefs.SetInt32("DVDCD_burnproof", 0);
    prefs.SetInt32("DVDCD_fixate", 1);
    prefs.SetInt32("DVDCD_overburning", 0);
    prefs.SetInt32("DVDCD_dao", 1);
    prefs.SetInt32("DVDCD_simulation", 1);
    prefs.SetInt32("DVDCD_multisession", 0);
    prefs.SetInt32("record_recovery_mode", 0);
}

// The stored value when the key holds an int32; a value of another type
// counts as missing.
int32_t Int32Or(const TPreferences &prefs, const char *name, int32_t missing)
{
    int32_t v = missing;
    prefs.FindInt32(name, &v);
    return v;
}

}  // namespace

namespace {
std::string gSettingsNote;  // start-up only, before any task exists

// The note start-up leaves about a settings file it did not read as stored.
std::string NoteFor(const TPreferences &prefs)
{
    char text[600];
    switch (prefs.LoadResult()) {
    case TPreferences::Load::Corrupt:
        std::snprintf(text, sizeof text, "Settings file %s held no settings: replaced by the defaults\n",
                      prefs.Path().c_str());
        return text;
    case TPreferences::Load::Refused:
        std::snprintf(text, sizeof text,
                      "Settings file %s could not be read (%s): left as it is, defaults used for this run\n",
                      prefs.Path().c_str(), prefs.LoadProblem().c_str());
        return text;
    default: return {};
    }
}
}  // namespace

const std::string &MORVA_SettingsNote() { return gSettingsNote; }

void MORVA_ReconcileSettings(const char *fileName)
{
    TPreferences prefs(fileName);
    gSettingsNote = NoteFor(prefs);
    if (prefs.InitCheck() != B_OK)
        WriteDefaults(prefs);

    int32_t useCount = Int32Or(prefs, "use_count", 0);
    if (useCount == 0)
        MORVA_showNewVerReadMe = 1;
    MORVA_grafixResolution = Int32Or(prefs, "graphics_resolution", MORVA_grafixResolution);
    MORVA_grafixWidth = Int32Or(prefs, "graphics_width", MORVA_grafixWidth);
    MORVA_grafixHeight = Int32Or(prefs, "graphics_height", MORVA_grafixHeight);
    MORVA_grafixSkin = Int32Or(prefs, "graphics_skin", MORVA_grafixSkin);
    std::string skinPath;
    prefs.FindString("graphics_skin_path", &skinPath);
    // A longer stored path is cut to what the buffer holds.
    std::strncpy(MORVA_grafixSkinPath, skinPath.c_str(), kGrafixSkinPathSize - 1);
    MORVA_grafixSkinPath[kGrafixSkinPathSize - 1] = 0;
    MORVA_grafixLabelColour = Int32Or(prefs, "grafix_label_colour", 0);
    MORVA_grafixWaveColour = Int32Or(prefs, "grafix_wave_colour", 0);
    MORVA_grafixCursorPos = Int32Or(prefs, "grafix_cursor_position", 1);
    MORVA_tracksViewExpandMode = Int32Or(prefs, "grafix_expand_tracks_mode", 0);
    // The stored remote-port mode (written by the remote-port settings) is
    // applied when it is one of the three modes; anything else keeps both
    // remote-bus ports.
    int32_t portMode = Int32Or(prefs, "remote_port_mode", MORVA_remoteCommPort);
    if (portMode >= 0 && portMode <= 2)
        MORVA_remoteCommPort = portMode;
    MORVA_commPortThreshold = Int32Or(prefs, "comm_port_threshold", MORVA_commPortThreshold);
    Tovel_adatLinkType = Int32Or(prefs, "adatlink_type", 0) == kAdatLinkTypeII ? kAdatLinkTypeII : 0;
    MORVA_useCFTFlag = Int32Or(prefs, "record_recovery_mode", 0) != 0 ? 1 : 0;
    CFTManager::RecordRecovery(MORVA_useCFTFlag != 0);

    prefs.ReplaceInt64("last_used", int64_t(uint32_t(std::time(nullptr))));
    prefs.ReplaceInt32("use_count", useCount + 1);
    prefs.ReplaceString("user_string", "Morva6");
    prefs.ReplaceInt32("graphics_resolution", MORVA_grafixResolution);
    prefs.ReplaceInt32("graphics_width", MORVA_grafixWidth);
    prefs.ReplaceInt32("graphics_height", MORVA_grafixHeight);
    prefs.ReplaceInt32("graphics_skin", MORVA_grafixSkin);
    prefs.ReplaceString("graphics_skin_path", MORVA_grafixSkinPath);
    prefs.ReplaceInt32("grafix_label_colour", MORVA_grafixLabelColour);
    prefs.ReplaceInt32("grafix_wave_colour", MORVA_grafixWaveColour);
    prefs.ReplaceInt32("grafix_cursor_position", MORVA_grafixCursorPos);
    prefs.ReplaceInt32("grafix_expand_tracks_mode", MORVA_tracksViewExpandMode);
    prefs.ReplaceInt32("remote_port_mode", MORVA_remoteCommPort);
    prefs.ReplaceInt32("comm_port_threshold", MORVA_commPortThreshold);
    // The host desktop's workspaces are its own; nothing to set here.
    // Leaving scope writes the file.
}
