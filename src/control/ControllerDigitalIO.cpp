// Sending the digital interfaces' preferences to the engine.
#include "control/DigitalIOPrefs.h"
#include "engine/RI8.h"
#include "model/Prefs.h"

// Gathers the current preference values into one parameter block and hands it over in a single
// call, so the engine gets the whole set together. The engine's own result is returned unchanged,
// and callers see its failures.
err::Code SendDigitalIOPrefs(Prefs &prefs, RI8 *engine)
{
    // A null engine counts as success, not as an error: nothing is sent and the preferences are
    // not even read. NoError therefore does not prove that an engine received the settings.
    if (!engine)
        return err::NoError;
    // Where a setting has a plain and a 48 variant, both are sent, and no choice between them is
    // made here. The named initialisers must stay in the order in which the struct declares its
    // fields, or the call will not compile. A field left out would silently take its default
    // instead of the user's preference, so a new field needs its line here.
    return engine->SetDigitalIOPrefs({
        .emphasis = prefs.DigitalOutEmphasis(),
        .tdifSamplePoint = prefs.TdifSamplePoint(),
        .tdifSamplePoint48 = prefs.TdifSamplePoint48(),
        .tdifTrackGroup = prefs.TdifTrackGroup(),
        .tdifTrackGroup48 = prefs.TdifTrackGroup48(),
        .tdifRephase = prefs.TdifRephaseFlag(),
        .tdifRephase48 = prefs.TdifRephaseFlag48(),
        .tdifClockSource = prefs.TdifClockSource(),
        .aesSyncPair = prefs.AesMultiSyncChannelPair(),
        .aesStatusPair = prefs.AesMultiStatusChannelPair(),
        .adat = prefs.AdatParams(),
        .adat48 = prefs.AdatParams48(),
        .madiLegacy96k = prefs.MADILegacy96kHzFlag(),
        .madiInterlace = prefs.MADIInterlaceChannels(),
        .madiOptical = prefs.MADIOpticalIO(),
    });
}
