/*
 * Keeps the recorder's preferences as one fixed-layout record and moves them between memory and a
 * little-endian byte image. A table of keys, built once on first use, gives the name, kind,
 * offset, size and default values of its entries; Reset, WriteImage and ReadImage walk that table,
 * so a setting is described in one place. ReadImage checks an image before it copies anything, and
 * a rejected image leaves the record at its reset values. The accessors at the end work on the
 * record directly and keep indexes inside their arrays; one of them also notifies the controller.
 */
#include "model/Prefs.h"

#include <cstdio>
#include <cstring>

#include "control/Controller.h"
#include "model/NameCopy.h"
#include "model/PrefsKeys.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"
#include "util/LittleEndian.h"

// Image layout checks: the binary form is this structure's memory image.
static_assert(offsetof(PrefsRecord, SingleDiskConfigName) == 16);
// Four 32-bit fields and two 256-byte names come before this one: 16 + 256 + 256 = 528.
static_assert(offsetof(PrefsRecord, EnableDiskID) == 528);
static_assert(offsetof(PrefsRecord, PlaybackTracksMask) == 648);
static_assert(offsetof(PrefsRecord, DefaultWaveNoiseFloor) == 704);
// The noise floor at 704 takes two bytes, and two bytes of padding bring the next 32-bit field to
// 708.
static_assert(offsetof(PrefsRecord, DefaultBiphaseRate) == 708);
static_assert(offsetof(PrefsRecord, NewProjectTemplate) == 716);
// The 257-byte template runs from 716 to 972; three bytes of padding follow, since 973 is not a
// multiple of 4.
static_assert(offsetof(PrefsRecord, SettingsDefault) == 976);
static_assert(offsetof(PrefsRecord, AdatIn) == 1224);
static_assert(offsetof(PrefsRecord, AdatParams) == 1704);
// The two blocks lie 72 bytes apart, 18 fields of 4 bytes, which is the count AdatBlock relies on.
static_assert(offsetof(PrefsRecord, AdatParams48) == 1776);
static_assert(offsetof(PrefsRecord, FileNameTemplate) == 1956);
static_assert(offsetof(PrefsRecord, ImportProjectStartTime) == 2216);
// Character arrays need no alignment, so this one starts directly behind the 17-byte machine name:
// 2276 + 17 = 2293.
static_assert(offsetof(PrefsRecord, NetworkServer0IP) == 2293);
static_assert(offsetof(PrefsRecord, NetworkPingIP) == 2502);
static_assert(offsetof(PrefsRecord, NetworkControlFlag) == 2520);
static_assert(offsetof(PrefsRecord, SupportEmail) == 2532);
static_assert(offsetof(PrefsRecord, ScreenSaverDelay) == 2788);
static_assert(offsetof(PrefsRecord, SyncMarkTriggerTracksPref) == 2844);
static_assert(offsetof(PrefsRecord, DamselMode) == 2860);

// Both addresses serve twice in the key table, as the reset text and as the default of the text
// form, so a change here moves both.
const char Prefs::kDefaultSupportEmail[] = "support@morva-audio.example";
const char Prefs::kDefaultSalesEmail[] = "sales@morva-audio.example";

namespace prefs_keys {
namespace {

// Held as a positive 64-bit number so that it passes through the int64_t defaults unchanged;
// SetNumber narrows it to a 32-bit word of all ones.
constexpr int64_t kInvalid = 0xFFFFFFFFll;

// Collects the table rows. The typed helpers fix the kind and byte size, and the caller gives the
// offset and the defaults. A kind that does not match its field would make the image functions
// move the wrong number of bytes.
class Builder {
public:
    std::vector<Key> keys;

    // For the usual case, where the value after a reset and the value for a key missing from the
    // text form are the same.
    void Int(const char *name, size_t offset, int64_t reset) { Int(name, offset, reset, reset); }
    // Takes the two defaults apart: `reset` is what Reset stores, `text` stands in for a key
    // missing from the text form. ParallelMode, for example, is 2 after a reset but 0 when its key
    // is missing.
    void Int(const char *name, size_t offset, int64_t reset, int64_t text)
    {
        Add(name, Kind::Int32, offset, 4, reset, text);
    }
    // SetNumber and the image functions treat this kind just like Int32, in their default
    // branches; only the kind recorded in the row differs.
    void UInt(const char *name, size_t offset, int64_t reset) { Add(name, Kind::UInt32, offset, 4, reset, reset); }
    // `size` is the whole array with its terminator, so it must equal the declared length of the
    // field. The numeric defaults stay 0; the two texts go into members of their own.
    void Str(const char *name, size_t offset, size_t size, const char *reset, const char *text, Kind kind = Kind::Text)
    {
        Key k{name, kind, uint16_t(offset), uint16_t(size), 0, 0};
        k.resetText = reset;
        k.textText = text;
        keys.push_back(k);
    }
    // The size is 8 for two words. r0 and r1 are the low and the high word after a reset, t0 and
    // t1 the same pair for the text form.
    void Mask(const char *name, size_t offset, int64_t r0, int64_t r1, int64_t t0, int64_t t1)
    {
        Key k{name, Kind::Mask, uint16_t(offset), 8, r0, t0};
        k.reset1 = r1;
        k.text1 = t1;
        keys.push_back(k);
    }
    void Add(const std::string &name, Kind kind, size_t offset, size_t size, int64_t reset, int64_t text)
    {
        // Offset and size are narrowed to 16 bits, which is enough for a record of 2864 bytes.
        keys.push_back(Key{name, kind, uint16_t(offset), uint16_t(size), reset, text});
    }
    // An indexed family: keys made by `format` from entry 0.
    template <class Fn>
    void Family(const char *format, size_t offset, int count, Kind kind, Fn values)
    {
        // Entry i lies i * 4 bytes behind the first, so only arrays of 32-bit fields fit here:
        // AdatIn05 is at 1224 + 5 * 4 = 1244.
        for (int i = 0; i < count; ++i) {
            // Room for 39 characters. snprintf would cut a longer key at its end, where the index
            // stands, and entries of one family could then get equal names.
            char name[40];
            std::snprintf(name, sizeof name, format, i);
            auto [reset, text] = values(i);
            Add(name, kind, offset + size_t(i) * 4, 4, reset, text);
        }
    }
    // Describes one AdatParameters block as 18 separate 32-bit keys. The suffix keeps the keys of
    // the two blocks apart: AdatSpeedMode for the first, AdatSpeedMode48 for the second.
    void AdatBlock(size_t base, const char *suffix)
    {
        // The position in this list gives the offset, so the names have to stay in the member
        // order of AdatParameters: SpeedMode is entry 10 and is taken to lie at base + 40.
        static const char *const fields[18] = {
            "InExtendPulseA",  "InExtendPulseB",  "InExtendPulseC",  "InExtendDelayA",  "InExtendDelayB",
            "InExtendDelayC",  "InAlignA",        "InAlignB",        "InAlignC",        "RefplsSource",
            "SpeedMode",       "UserBitDisable",  "OutExtendPulseA", "OutExtendPulseB", "OutExtendPulseC",
            "OutExtendDelayA", "OutExtendDelayB", "OutExtendDelayC"};
        for (int i = 0; i < 18; ++i) {
            std::string name = std::string("Adat") + fields[i] + suffix;
            // Entry 9 is RefplsSource, which starts at 3; the other 17 start at 0. A name inserted
            // before it means moving this index as well.
            int64_t reset = i == 9 ? 3 : 0;
            Add(name, Kind::Adat, base + size_t(i) * 4, 4, reset, reset);
        }
    }
};

// Ties a row to its field by name, so a field moved within PrefsRecord takes its table offset
// along.
#define OFF(field) offsetof(PrefsRecord, field)

// The key table, one row a line in the record's order. It is long because
// the record is: splitting it would only scatter the table.
std::vector<Key> Build()
{
    Builder b;
    // For a family whose entries share one value: the outer call fixes v, and the function it
    // returns ignores the index and gives v as both defaults.
    auto same = [](int64_t v) { return [v](int) { return std::pair<int64_t, int64_t>(v, v); }; };
    b.Int("CurProject", OFF(CurProject), 1);
    // The -1 here and in the next three rows lies inside the range ReadImage accepts for these
    // fields, -1 to 47.
    b.Int("DigitalInLeft", OFF(DigitalInLeft), -1);
    b.Int("DigitalInRight", OFF(DigitalInRight), -1);
    b.Int("DigitalOutLeft", OFF(DigitalOutLeft), -1);
    b.Int("DigitalOutRight", OFF(DigitalOutRight), -1);
    b.Int("DigitalFormat", OFF(DigitalFormat), 0);
    b.Int("SyncOutput", OFF(SyncOutput), 0);
    b.Int("SlideUnits", OFF(SlideUnits), 1);
    b.Int("RecordMode", OFF(RecordMode), 0);
    b.Int("ArmMode", OFF(ArmMode), 0);
    b.Int("SoloMode", OFF(SoloMode), 0);
    b.Int("SnapMode", OFF(SnapMode), 0);
    b.Int("VariSpeedUnits", OFF(VariSpeedUnits), 0);
    b.Int("AutoPlayFlag", OFF(AutoPlayFlag), 0);
    b.Int("AutoPunchFlag", OFF(AutoPunchFlag), 0);
    b.Int("AutoInputFlag", OFF(AutoInputFlag), 1);
    b.Int("PeakHoldTime", OFF(PeakHoldTime), 1);
    b.Int("ClipHoldTime", OFF(ClipHoldTime), -1);
    b.Int("WindRate", OFF(WindRate), 8);
    b.Int("SaveStateDelay", OFF(SaveStateDelay), 0);
    b.Int("DefaultField", OFF(DefaultField), 0);
    b.Int("HideSubframes", OFF(HideSubframes), 0);
    b.Int("DiskLowMinutes", OFF(DiskLowMinutes), 5);
    b.Int("BackupMode", OFF(BackupMode), 0);
    b.Int("ShowSize", OFF(ShowSize), 1);
    b.Int("DefaultSampleRate", OFF(DefaultSampleRate), 48000);
    b.Int("DefaultSmpteRate", OFF(DefaultSmpteRate), 5);
    b.Int("DefaultAudioFormat", OFF(DefaultAudioFormat), 2);
    b.Int("RovazUrizID", OFF(RovazUrizID), 1);
    b.Int("StaticSmpteOut", OFF(StaticSmpteOut), 1);
    b.Int("LostSyncRecord", OFF(LostSyncRecord), 0);
    b.Int("ScreenSaverDelay", OFF(ScreenSaverDelay), 60);
    b.Int("ScrollProjectLedFlag", OFF(ScrollProjectLedFlag), 0);
    b.Int("AdatRouting", OFF(AdatRouting), 0);
    // Input routing: entry i takes input i mod 24; a missing text key is
    // unrouted. Output routing: tracks 25 to 48 are off after a reset, and
    // a missing text key routes the output to its own track.
    b.Family("AdatIn%02d", OFF(AdatIn), 48, Kind::Int32, [](int i) { return std::pair<int64_t, int64_t>(i % 24, -1); });
    // Entry 30, for example, is -1 after a reset but 30 when AdatOut30 is missing from the text,
    // while AdatIn30 resets to 30 % 24 = 6.
    b.Family("AdatOut%02d", OFF(AdatOut), 48, Kind::Int32,
             [](int i) { return std::pair<int64_t, int64_t>(i < 24 ? i : -1, i); });
    b.Int("SuperReclaimFlag", OFF(SuperReclaimFlag), 1);
    b.Int("ParallelMode", OFF(ParallelMode), 2, 0);
    b.Int("LinkCableMode", OFF(LinkCableMode), 0);
    // Another row with two defaults: 40 after a reset, 0 for a missing text key.
    b.Int("AudioLevel", OFF(AudioLevel), 40, 0);
    b.Int("EightBusMode", OFF(EightBusMode), 0);
    b.Int("ZeroMode", OFF(ZeroMode), 1);
    b.Int("SyncFrames", OFF(SyncFrames), 0);
    b.Int("DiskConfig", OFF(DiskConfig), 4);
    b.UInt("DefaultStartMask", OFF(DefaultStartMask), 0);
    b.Int("MonitorMode", OFF(MonitorMode), 0);
    b.UInt("LastSaveID", OFF(LastSaveID), 0);
    b.Int("WriteVerifyFlag", OFF(WriteVerifyFlag), 0);
    b.Int("DefaultTimecodeFormat", OFF(DefaultTimecodeFormat), 1);
    b.Int("DefaultBiphaseRate", OFF(DefaultBiphaseRate), 0);
    b.Int("ScreenSaverEffectsFlag", OFF(ScreenSaverEffectsFlag), 1);
    b.Int("ScreenSaverCustomFlag", OFF(ScreenSaverCustomFlag), 1);
    b.Int("SonyID", OFF(SonyID), 5);
    b.Int("MidiID", OFF(MidiID), 127);
    b.Int("CustomClusterSize", OFF(CustomClusterSize), 2);
    b.Int("CustomTracksPerDisk", OFF(CustomTracksPerDisk), 24);
    // Entry 0 defaults to 63, the low six bits set, and the other seven to 0, for a reset and for
    // the text form alike.
    b.Family("CustomGroupMask%02d", OFF(CustomGroupMask), 8, Kind::Int32,
             [](int i) { return std::pair<int64_t, int64_t>(i == 0 ? 63 : 0, i == 0 ? 63 : 0); });
    b.Int("DigitalOutEmphasis", OFF(DigitalOutEmphasis), 3);
    b.Int("TdifSamplePoint", OFF(TdifSamplePoint), 0);
    b.Int("TdifSamplePoint48", OFF(TdifSamplePoint48), 0);
    b.Int("TdifTrackGroup", OFF(TdifTrackGroup), 1, 0);
    b.Int("TdifTrackGroup48", OFF(TdifTrackGroup48), 1, 0);
    b.Int("TdifRephaseFlag", OFF(TdifRephaseFlag), 0);
    b.Int("TdifRephaseFlag48", OFF(TdifRephaseFlag48), 0);
    b.Int("TdifClockSource", OFF(TdifClockSource), 0);
    b.Int("DefaultFFOAOffset", OFF(DefaultFFOAOffset), 0xc0000);
    b.Int("FrameCalcMode", OFF(FrameCalcMode), 0);
    b.Family("LastVolumeID%02d", OFF(LastVolumeID), 8, Kind::UInt32, same(0));
    b.Int("StartCount", OFF(StartCount), 0);
    b.Int("UndoDimension", OFF(UndoDimension), 10);
    b.Int("RechaseFlag", OFF(RechaseFlag), 1);
    b.Int("SonyChaseMode", OFF(SonyChaseMode), 1);
    b.Int("SonyAutoChaseMode", OFF(SonyAutoChaseMode), 1);
    b.Int("SonyEditPresetMode", OFF(SonyEditPresetMode), 0);
    b.Int("SonyVarispeedMode", OFF(SonyVarispeedMode), 0);
    b.Int("SonyShuttleZeroMode", OFF(SonyShuttleZeroMode), 0);
    b.Int("SonyEnableFlag", OFF(SonyEnableFlag), 0);
    b.Int("SonyFakeSmpteOutCue", OFF(SonyFakeSmpteOutCue), 0);
    b.Int("SonyFakeSmpteOutCueAndGo", OFF(SonyFakeSmpteOutCueAndGo), 0);
    b.Int("AesMultiSyncChannelPair", OFF(AesMultiSyncChannelPair), 0);
    b.Int("AesMultiStatusChannelPair", OFF(AesMultiStatusChannelPair), 0);
    // All ones in both words is the invalid mask and not a choice of tracks. The flag in the next
    // row is a separate field, and its two defaults differ: 1 after a reset, 0 for a missing key.
    b.Mask("DigitalInTracksPref", OFF(DigitalInTracksPref), kInvalid, kInvalid, kInvalid, kInvalid);
    b.Int("DigitalInAllTracksFlag", OFF(DigitalInAllTracksFlag), 1, 0);
    // The one two-byte number in the table, entered through Add because the typed helpers for
    // numbers assume four bytes or more. With a 32-bit kind, the two padding bytes behind it would
    // be read and written too.
    b.Add("DefaultWaveNoiseFloor", Kind::UInt16, OFF(DefaultWaveNoiseFloor), 2, 2, 2);
    b.Mask("SyncMarkTriggerTracksPref", OFF(SyncMarkTriggerTracksPref), kInvalid, kInvalid, kInvalid, kInvalid);
    b.Int("SyncMarkTriggerAllTracksFlag", OFF(SyncMarkTriggerAllTracksFlag), 1);
    b.Int("SyncMarkTriggerLevel", OFF(SyncMarkTriggerLevel), -10);
    b.Int("SyncMarkTriggerMode", OFF(SyncMarkTriggerMode), 0);
    b.Int("AutoMarkInOutFlag", OFF(AutoMarkInOutFlag), 0);
    b.Int("WriteVerifyDVDFlag", OFF(WriteVerifyDVDFlag), 1);
    b.Int("ArchiveDevice", OFF(ArchiveDevice), -1);
    b.Int("BeOSdevice", OFF(BeOSdevice), -1);
    b.Int("FileNameOption", OFF(FileNameOption), 0);
    b.Int("FileNameFormat", OFF(FileNameFormat), 1);
    b.Str("FileNameTemplate", OFF(FileNameTemplate), 257, "", "");
    b.Int("ImportProjectStartTime", OFF(ImportProjectStartTime), 0);
    b.Int("ExportFileFormat", OFF(ExportFileFormat), 2);
    b.Int("ExportStereoFileFormat", OFF(ExportStereoFileFormat), 2);
    b.Int("ExportFillSilenceFormat", OFF(ExportFillSilenceFormat), 2);
    b.Int("ExportRange", OFF(ExportRange), 4);
    b.Int("ExportType", OFF(ExportType), 0);
    b.Int("ExportLeft", OFF(ExportLeft), 0);
    b.Int("ExportRight", OFF(ExportRight), 0);
    b.Int("ImportDestination", OFF(ImportDestination), 2);
    b.Int("RateConvertMode", OFF(RateConvertMode), 0);
    b.Int("DVDBurnMode", OFF(DVDBurnMode), 0);
    b.Int("DVDBurnSpeed", OFF(DVDBurnSpeed), 0);
    b.Int("NetworkInterfaceConfigFlag", OFF(NetworkInterfaceConfigFlag), 0);
    b.Int("NetworkServerConfiguredFlag", OFF(NetworkServerConfiguredFlag), 0);
    b.Str("NetworkMachineName", OFF(NetworkMachineName), 17, "Morva6", "Morva6");
    // A dotted IPv4 address has at most 15 characters, so it fits the 17 bytes together with its
    // terminator.
    b.Str("NetworkServer0IP", OFF(NetworkServer0IP), 17, "0.0.0.0", "0.0.0.0");
    b.Str("NetworkServer0Name", OFF(NetworkServer0Name), 64, "", "");
    b.Str("NetworkServer0Share", OFF(NetworkServer0Share), 64, "", "");
    b.Str("NetworkServer0ClientWorkgroup", OFF(NetworkServer0ClientWorkgroup), 64, "", "");
    b.Str("NetworkPingIP", OFF(NetworkPingIP), 17, "0.0.0.0", "0.0.0.0");
    b.Int("NetworkControlFlag", OFF(NetworkControlFlag), 0);
    b.Int("TCPClientServerFlag", OFF(TCPClientServerFlag), 0);
    b.Int("TrkArmGrouping", OFF(TrkArmGrouping), 1);
    b.Int("SlaveSync", OFF(SlaveSync), 0);
    b.Int("PosSource", OFF(PosSource), 1);
    b.Int("SMPTERate", OFF(SMPTERate), 5);
    b.Int("VideoRef", OFF(VideoRef), 3);
    b.Int("SMPTELockSpeed", OFF(SMPTELockSpeed), 1);
    b.Int("FreewheelFrames", OFF(FreewheelFrames), 10);
    b.Int("BiphaseRate", OFF(BiphaseRate), 2);
    b.Int("BiphaseBus", OFF(BiphaseBus), 0);
    b.Int("MachineCtrlType", OFF(MachineCtrlType), 0);
    b.Int("SDQFactor96k", OFF(SDQFactor96k), 1);
    b.Int("SDQFactor192k", OFF(SDQFactor192k), 1);
    b.AdatBlock(OFF(AdatParams), "");
    b.AdatBlock(OFF(AdatParams48), "48");
    b.Int("DamselMode", OFF(DamselMode), 0);
    b.Int("LimitWaveMemMode", OFF(LimitWaveMemMode), 1);
    // The one row of the name kind: Reset fills it through M_NameCopy, the routine the
    // NewProjectTemplate setter uses too.
    b.Str("NewProjectTemplate", OFF(NewProjectTemplate), 257, "DEFAULT SETTINGS", "", Kind::Name);
    // Has a kind of its own, though Reset and the image functions handle it as a plain 32-bit
    // number in their default branches.
    b.Add("SettingsDefault", Kind::Settings, OFF(SettingsDefault), 4, 0, 0);
    b.Int("SettingsAsk", OFF(SettingsAsk), 0);
    b.Int("SingleDiskConfigID", OFF(SingleDiskConfigID), 0);
    b.Int("AESFlagIgnoreMode", OFF(AESFlagIgnoreMode), 0);
    b.Int("ConvertOnUnmount", OFF(ConvertOnUnmount), 1);
    b.Int("ShowSyncDriftMode", OFF(ShowSyncDriftMode), 0);
    b.Int("StartUpSyncMode", OFF(StartUpSyncMode), 0);
    b.Int("SyncThresholdAdjust", OFF(SyncThresholdAdjust), 1);
    b.Int("PowerUpChaseFlag", OFF(PowerUpChaseFlag), 0);
    b.Int("StartUpLinkMode", OFF(StartUpLinkMode), 0);
    b.Int("Seamless64k", OFF(Seamless64k), 0);
    b.Int("ResampleAudioQualitySetting", OFF(ResampleAudioQualitySetting), 2);
    b.Int("DualDiskMirrorID", OFF(DualDiskMirrorID), 0);
    b.Int("LiveRecord192Mode", OFF(LiveRecord192Mode), 1);
    b.Int("PlaybackTracksMode", OFF(PlaybackTracksMode), 0);
    // A reset sets the lowest bit of the low word and nothing else, while the text default has
    // both words 0.
    b.Mask("PlaybackTracksMask", OFF(PlaybackTracksMask), 1, 0, 0, 0);
    b.Int("RecordOnChaseFlag", OFF(RecordOnChaseFlag), 0);
    b.Int("NewProjectPerTakeFlag", OFF(NewProjectPerTakeFlag), 0);
    b.Int("NewProjectNumber", OFF(NewProjectNumber), 0);
    b.Int("SoloZoomAudio", OFF(SoloZoomAudio), 0);
    b.Int("MaxJogRateFlag", OFF(MaxJogRateFlag), 1);
    b.Int("DefaultClusterFillRatio", OFF(DefaultClusterFillRatio), 85);
    b.Int("ClockMode", OFF(ClockMode), 1);
    b.Int("MuteIOOnStopFlag", OFF(MuteIOOnStopFlag), 0);
    b.Int("MMCEnableFlag", OFF(MMCEnableFlag), 0);
    b.Int("NetworkTransferProtocolFlag", OFF(NetworkTransferProtocolFlag), 1);
    b.Str("SupportEmail", OFF(SupportEmail), 128, Prefs::kDefaultSupportEmail, Prefs::kDefaultSupportEmail);
    b.Str("SalesEmail", OFF(SalesEmail), 128, Prefs::kDefaultSalesEmail, Prefs::kDefaultSalesEmail);
    b.Int("CustomKeymap", OFF(CustomKeymap), 0);
    b.Int("MADIInputStatusChannel", OFF(MADIInputStatusChannel), 0);
    b.Int("MADILegacy96kHzFlag", OFF(MADILegacy96kHzFlag), 0);
    b.Int("MADIInterlaceChannels", OFF(MADIInterlaceChannels), 0);
    b.Int("MADIOpticalIO", OFF(MADIOpticalIO), 0);
    // This format has no zero padding, so the keys run from EnableDiskID0 to EnableDiskID7, unlike
    // LastVolumeID00 and the other two-digit families. The names belong to the text form, so
    // changing a format changes what is looked up there.
    b.Family("EnableDiskID%d", OFF(EnableDiskID), 8, Kind::Int32, same(1));
    b.Int("ArrowKeyLocateFlag", OFF(ArrowKeyLocateFlag), 0);
    b.Int("AutoLocateAction", OFF(AutoLocateAction), 0);
    // Gives -1, -2 and -3 for entries 0, 1 and 2, so each entry starts with a value of its own.
    b.Family("FootSwitchAssign%d", OFF(FootSwitchAssign), 3, Kind::Int32,
             [](int i) { return std::pair<int64_t, int64_t>(-1 - i, -1 - i); });
    b.Family("MMCLocateAssign%d", OFF(MMCLocateAssign), 8, Kind::Int32, same(0));
    b.Int("ShowRecoveryWarning", OFF(ShowRecoveryWarning), 1);
    b.Int("ADADisplayMode", OFF(ADADisplayMode), 0);
    b.Int("TrackArmRecallFlag", OFF(TrackArmRecallFlag), 0);
    b.Int("ZoomLevelRecallFlag", OFF(ZoomLevelRecallFlag), 0);
    b.Int("ChaseCueTime", OFF(ChaseCueTime), 16);
    b.Int("AsyncCueTime", OFF(AsyncCueTime), 2);
    b.Int("ChaseCueTimeFine", OFF(ChaseCueTimeFine), 50);
    b.Int("NumMeters", OFF(NumMeters), 24);
    b.Int("TransportViewMode", OFF(TransportViewMode), 0);
    b.Int("TouchscreenLockMode", OFF(TouchscreenLockMode), 0);
    b.Str("SingleDiskConfigName", OFF(SingleDiskConfigName), 256, "", "");
    b.Str("DualDiskMirrorName", OFF(DualDiskMirrorName), 256, "", "");
    return b.keys;
}

#undef OFF

}  // namespace

const std::vector<Key> &Table()
{
    // Built at the first call; the language has one thread build it while others wait. A Prefs
    // object constructed during static initialisation therefore finds the table complete, whatever
    // the order of the source files.
    static const std::vector<Key> table = Build();
    return table;
}

}  // namespace prefs_keys

using prefs_keys::Kind;

namespace {

// Turns a key into the address of its field. The offsets come from offsetof on this same
// structure; the key's kind and size say how many bytes may be used from there.
unsigned char *FieldAt(PrefsRecord &rec, const prefs_keys::Key &key)
{
    return reinterpret_cast<unsigned char *>(&rec) + key.offset;
}
// For WriteImage, which works on a const record.
const unsigned char *FieldAt(const PrefsRecord &rec, const prefs_keys::Key &key)
{
    return reinterpret_cast<const unsigned char *>(&rec) + key.offset;
}

using le::Get32;
using le::Put32;

// A track mask field is two 32-bit words, low word first, in the record
// and in its stored image alike.
constexpr size_t kMaskHighWord = 4;

// Fields are kept in host order in memory; these move one through memcpy.
uint32_t Load32(const unsigned char *p)
{
    // The copy makes no demand on the alignment of p or on the type of the object behind it.
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void Store32(unsigned char *p, uint32_t v) { std::memcpy(p, &v, 4); }

// Stores a numeric default in the width its kind calls for. Values are narrowed, so -1 becomes
// 0xFFFFFFFF and reads back as -1 through a signed field. `word1` counts for masks alone. Text
// kinds must not come here, as the default branch would write four raw bytes into the text.
void SetNumber(PrefsRecord &rec, const prefs_keys::Key &key, int64_t value, int64_t word1)
{
    unsigned char *p = FieldAt(rec, key);
    switch (key.kind) {
    case Kind::UInt16: {
        uint16_t v = uint16_t(value);
        std::memcpy(p, &v, 2);
        break;
    }
    case Kind::Mask:
        Store32(p, uint32_t(value));
        Store32(p + kMaskHighWord, uint32_t(word1));
        break;
    // Int32, UInt32, Adat and Settings all end here as one 32-bit word.
    default: Store32(p, uint32_t(value)); break;
    }
}

}  // namespace

// A new object already holds the reset values, so it can be used or written out before anything
// has been read.
Prefs::Prefs()
{
    std::memset(static_cast<void *>(&rec_), 0, sizeof rec_);
    Reset();
}

void Prefs::Reset()
{
    // Padding and every byte not covered by a key become 0, so two reset
    // records have identical images.
    std::memset(static_cast<void *>(&rec_), 0, sizeof rec_);
    // Stores straight into the record and not through the setters, so a reset does not reach the
    // controller the way ScrollProjectLedFlag can.
    for (const prefs_keys::Key &key : prefs_keys::Table()) {
        char *text = reinterpret_cast<char *>(FieldAt(rec_, key));
        switch (key.kind) {
        case Kind::Text: M_BoundedCopy(text, key.resetText, key.size); break;
        case Kind::Name: M_NameCopy(text, key.resetText, key.size); break;
        case Kind::Mask: SetNumber(rec_, key, key.reset, key.reset1); break;
        default: SetNumber(rec_, key, key.reset, 0); break;
        }
    }
    // The DVD burn mode goes back to 0 (normal). The record only stores the
    // choice: resetting it does not rewrite any driver setting of the host.
}

// `out` must have room for all 2864 bytes. Fields keep their record offsets and numbers become
// little-endian on any host: a sample rate of 48000 is 0xBB80 and goes out as 80 BB 00 00.
void Prefs::WriteImage(unsigned char *out) const
{
    // Cleared first because the loop writes keyed fields only; padding such as bytes 706 and 707
    // would otherwise keep whatever the buffer held.
    std::memset(out, 0, kImageSize);
    for (const prefs_keys::Key &key : prefs_keys::Table()) {
        const unsigned char *p = FieldAt(rec_, key);
        unsigned char *o = out + key.offset;
        switch (key.kind) {
        case Kind::Text:
        // Text goes out at its full field size, including the bytes behind the terminator.
        case Kind::Name: std::memcpy(o, p, key.size); break;
        case Kind::UInt16: {
            uint16_t v;
            std::memcpy(&v, p, 2);
            le::Put16(o, v);
            break;
        }
        case Kind::Mask:
            // The words are converted one at a time and keep their places; exchanging them would
            // swap tracks 1 to 24 with 25 to 48.
            Put32(o, Load32(p));
            Put32(o + kMaskHighWord, Load32(p + kMaskHighWord));
            break;
        default: Put32(o, Load32(p)); break;
        }
    }
}

namespace {

// Describes a run of adjacent signed 32-bit fields that share one inclusive range, so a whole
// array or group takes a single row.
struct RangeCheck {
    // Used in the log message alone. For a run of several fields it names the first, whichever
    // entry failed.
    const char *name;
    size_t offset;
    // A count above 1 can rely on the declaration order in PrefsRecord: 4 from DigitalInLeft takes
    // in DigitalInRight, DigitalOutLeft and DigitalOutRight, and 2 from ExportLeft takes in
    // ExportRight.
    int count;
    // Signed because -1 is a legal value in the routing and digital channel fields; the export
    // channels start at 0 and so refuse it.
    int32_t low, high;
};

// Values that other parts of the system use as indexes or divisors.
const RangeCheck kRangeChecks[] = {
    {"CurProject", offsetof(PrefsRecord, CurProject), 1, 1, 999},
    {"UndoDimension", offsetof(PrefsRecord, UndoDimension), 1, 0, 99},
    {"AdatIn", offsetof(PrefsRecord, AdatIn), 48, -1, 47},
    {"AdatOut", offsetof(PrefsRecord, AdatOut), 48, -1, 47},
    {"DigitalInLeft", offsetof(PrefsRecord, DigitalInLeft), 4, -1, 47},
    {"ExportLeft", offsetof(PrefsRecord, ExportLeft), 2, 0, 47},
};

}  // namespace

// Works in two stages: all checks read the image, and only then does the copy fill the record. A
// rejected image is thus never half copied, but the earlier settings are lost all the same,
// because rejecting resets the record.
err::Code Prefs::ReadImage(const unsigned char *image, size_t length)
{
    // The shared ending of the failed checks: logs the reason, resets the record and hands back
    // the code for the caller to return.
    auto reject = [this](const char *why, const char *what, long value) {
        RTXDebug::Printf("Prefs: bad record (%s %s %ld). Default preferences assumed.\n", why, what, value);
        Reset();
        return err::DataCorrupted;
    };
    // Has to come first, as the checks below read at fixed offsets across the whole image. A null
    // image is logged with length 0.
    if (image == nullptr || length != size_t(kImageSize))
        return reject("length", "", long(image ? length : 0));
    for (const RangeCheck &check : kRangeChecks) {
        for (int i = 0; i < check.count; ++i) {
            // Decoded from little-endian before the cast, so the bytes FF FF FF FF compare as -1.
            // Entry 5 of AdatIn is read at 1224 + 20 = 1244; 47 passes there and 48 is rejected.
            int32_t v = int32_t(Get32(image + check.offset + size_t(i) * 4));
            if (v < check.low || v > check.high)
                return reject("value of", check.name, long(v));
        }
    }
    {
        // Three single values and not a range, so this cannot be a row of kRangeChecks: 24, the
        // reset value, passes and 32 does not.
        int32_t meters = int32_t(Get32(image + offsetof(PrefsRecord, NumMeters)));
        if (meters != 24 && meters != 48 && meters != 96)
            return reject("value of", "NumMeters", long(meters));
    }
    // The getters hand these arrays out as C strings, so a text without a 0 inside its own bytes
    // would let a reader run on into the next field. A 0 in the very last byte is enough.
    for (const prefs_keys::Key &key : prefs_keys::Table()) {
        if ((key.kind == Kind::Text || key.kind == Kind::Name) &&
            std::memchr(image + key.offset, 0, key.size) == nullptr)
            return reject("unterminated", key.name.c_str(), long(key.size));
    }
    // Nothing can fail from here on. Padding has no key, so non-zero padding bytes in an image are
    // not taken into the record.
    for (const prefs_keys::Key &key : prefs_keys::Table()) {
        const unsigned char *i = image + key.offset;
        unsigned char *p = FieldAt(rec_, key);
        switch (key.kind) {
        case Kind::Text:
        case Kind::Name: std::memcpy(p, i, key.size); break;
        case Kind::UInt16: {
            uint16_t v = le::Get16(i);
            std::memcpy(p, &v, 2);
            break;
        }
        case Kind::Mask:
            Store32(p, Get32(i));
            Store32(p + kMaskHighWord, Get32(i + kMaskHighWord));
            break;
        default: Store32(p, Get32(i)); break;
        }
    }
    return err::NoError;
}

// ---- accessors --------------------------------------------------------------

void Prefs::SingleDiskConfigName(const char *name) { M_BoundedCopy(rec_.SingleDiskConfigName, name, 256); }
// The length given here and in the setters below must match the array in PrefsRecord, terminator
// included; a larger one would allow the copy to reach the next field.
void Prefs::DualDiskMirrorName(const char *name) { M_BoundedCopy(rec_.DualDiskMirrorName, name, 256); }
// The two template setters go through M_NameCopy, the other text setters through M_BoundedCopy.
void Prefs::NewProjectTemplate(const char *name) { M_NameCopy(rec_.NewProjectTemplate, name, 257); }
void Prefs::FileNameTemplate(const char *text) { M_NameCopy(rec_.FileNameTemplate, text, 257); }
void Prefs::NetworkMachineName(const char *name) { M_BoundedCopy(rec_.NetworkMachineName, name, 17); }
void Prefs::NetworkServerIP(const char *address) { M_BoundedCopy(rec_.NetworkServer0IP, address, 17); }
void Prefs::NetworkServerName(const char *name) { M_BoundedCopy(rec_.NetworkServer0Name, name, 64); }
void Prefs::NetworkServerShare(const char *name) { M_BoundedCopy(rec_.NetworkServer0Share, name, 64); }
void Prefs::NetworkClientWorkgroup(const char *name) { M_BoundedCopy(rec_.NetworkServer0ClientWorkgroup, name, 64); }
void Prefs::SupportEmail(const char *address) { M_BoundedCopy(rec_.SupportEmail, address, 128); }
void Prefs::SalesEmail(const char *address) { M_BoundedCopy(rec_.SalesEmail, address, 128); }

// The flag comes back as stored, so test it against 0 and not against 1: the setter writes 0 or 1,
// but ReadImage takes any number for this field.
int Prefs::IsDiskIDEnabled(int id) const
{
    // Ids outside 0 to 7 have no flag and count as enabled.
    if (id < 0 || id > 7)
        return 1;
    return rec_.EnableDiskID[id];
}

// Any non-zero value is stored as 1. An id outside 0 to 7 is ignored, so it goes on counting as
// enabled.
void Prefs::DiskIDEnabled(int id, int enabled)
{
    if (id >= 0 && id <= 7)
        rec_.EnableDiskID[id] = enabled ? 1 : 0;
}

// The table accessors keep to their ranges: a read outside gives 0, a
// store outside is dropped, so a wrong index never reaches other fields.
unsigned long Prefs::LastVolumeID(int i) const { return i >= 0 && i < 8 ? rec_.LastVolumeID[i] : 0; }
// The field has 32 bits; where unsigned long is wider, the upper bits are dropped.
void Prefs::LastVolumeID(int i, unsigned long id)
{
    if (i >= 0 && i < 8)
        rec_.LastVolumeID[i] = uint32_t(id);
}
int Prefs::FootSwitchAssign(int i) const { return i >= 0 && i < 3 ? rec_.FootSwitchAssign[i] : 0; }
void Prefs::FootSwitchAssign(int i, int value)
{
    if (i >= 0 && i < 3)
        rec_.FootSwitchAssign[i] = value;
}
int Prefs::MMCLocateAssign(int i) const { return i >= 0 && i < 8 ? rec_.MMCLocateAssign[i] : 0; }
void Prefs::MMCLocateAssign(int i, int value)
{
    if (i >= 0 && i < 8)
        rec_.MMCLocateAssign[i] = value;
}
// Outside 0 to 47 the two routing readers give -1, the unrouted value, since 0 is a routing number
// in its own right.
int Prefs::InputRouting(int i) const { return i >= 0 && i < 48 ? rec_.AdatIn[i] : -1; }
// The index is checked, the value is not. ReadImage turns down an image with a routing outside -1
// to 47, so callers have to keep to that range.
void Prefs::InputRouting(int i, int value)
{
    if (i >= 0 && i < 48)
        rec_.AdatIn[i] = value;
}
int Prefs::OutputRouting(int i) const { return i >= 0 && i < 48 ? rec_.AdatOut[i] : -1; }
// The same range applies to the value here as for InputRouting.
void Prefs::OutputRouting(int i, int value)
{
    if (i >= 0 && i < 48)
        rec_.AdatOut[i] = value;
}

LogicalChannelMask Prefs::PlaybackTracksMask() const
{
    return LogicalChannelMask(rec_.PlaybackTracksMask.w[0], rec_.PlaybackTracksMask.w[1]);
}
// Mask(0) and Mask(1) go to words 0 and 1, the order in which the getter hands them back to the
// constructor; the two must stay in step.
void Prefs::PlaybackTracksMask(LogicalChannelMask mask)
{
    rec_.PlaybackTracksMask.w[0] = uint32_t(mask.Mask(0));
    rec_.PlaybackTracksMask.w[1] = uint32_t(mask.Mask(1));
}
LogicalChannelMask Prefs::SyncMarkTriggerTracksPref() const
{
    return LogicalChannelMask(rec_.SyncMarkTriggerTracksPref.w[0], rec_.SyncMarkTriggerTracksPref.w[1]);
}
void Prefs::SyncMarkTriggerTracksPref(LogicalChannelMask mask)
{
    rec_.SyncMarkTriggerTracksPref.w[0] = uint32_t(mask.Mask(0));
    rec_.SyncMarkTriggerTracksPref.w[1] = uint32_t(mask.Mask(1));
}

// Copies the whole block, so the caller's structure need not live on afterwards. Null leaves the
// current values in place.
void Prefs::AdatParams(const AdatParameters *params)
{
    if (params)
        rec_.AdatParams = *params;
}
// Changes the second block alone; the first keeps its values.
void Prefs::AdatParams48(const AdatParameters *params)
{
    if (params)
        rec_.AdatParams48 = *params;
}

void Prefs::ScrollProjectLedFlag(int value)
{
    // Stored before the controller is told, so anything it reads back from the record is already
    // the new value.
    rec_.ScrollProjectLedFlag = value;
    // With 0 or 2 the controller's count is set to 3; with 1 it is not called. While theController
    // is null the value is stored and nothing else happens.
    if (value != 1 && theController)
        theController->ScrollProjectLEDCount(3);
}
