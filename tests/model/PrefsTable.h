// The scalar fields of the preference record as its layout table gives
// them, written down apart from the record's own key table so that the
// tests check the code against an independent list; and a decoder of the
// 2864-byte image that knows nothing but offsets and widths.
#pragma once

#include <cstdint>
#include <string>

#include "model/Prefs.h"

namespace prefs_table {

// Pairs a list of expected scalar fields with a reader for the raw record image. A test builds an
// Image from a Prefs, walks kScalars and passes each row's offset and width to At, then compares
// the result with the row's expected value. Values travel as long long, so signed and unsigned
// 32-bit fields can share one table and one comparison. Nothing here checks offsets against the
// image size or the record's own layout, so a wrong offset or width shows up only as a failed
// comparison, and a change to the layout has to be entered here by hand.
enum Width { I32, U32, U16 };

// One row stands for one number in the image. Text fields, channel masks and routing arrays have
// no rows, so the offsets jump where those lie, and tests check them by explicit offset or through
// accessors.
struct Row {
    // Counted in bytes from the start of the image, not of a binary file, where the image follows
    // a four-byte lead. The last row, 2860, reads bytes 2860 to 2863 and so ends exactly at the
    // image's 2864 bytes.
    int offset;
    // Printed when a comparison fails, so that the field can be found by name. Lookup in the image
    // goes by offset alone.
    const char *key;
    // Must match both the size and the sign of the field. With U32, a stored -1 would read as
    // 4294967295 and fail against an expected -1.
    Width width;
    // Differs from the text default in five rows: AudioLevel, DigitalInAllTracksFlag,
    // TdifTrackGroup, TdifTrackGroup48 and ParallelMode. AudioLevel, for one, is 40 here and 0
    // there.
    long long reset;
    // What the field holds after importing a text record that lacks its key. A missing key does
    // not mean the reset value, so the two columns must be kept apart when a row is edited.
    long long text;
};

// Scalar fields: offset, key, width, reset value, text default.
inline const Row kScalars[] = {
    {0, "CurProject", I32, 1, 1},
    {4, "DiskConfig", I32, 4, 4},
    {8, "SingleDiskConfigID", I32, 0, 0},
    {12, "DualDiskMirrorID", I32, 0, 0},
    {560, "CustomClusterSize", I32, 2, 2},
    {564, "CustomTracksPerDisk", I32, 24, 24},
    {632, "LastSaveID", U32, 0, 0},
    {636, "Seamless64k", I32, 0, 0},
    {640, "LiveRecord192Mode", I32, 1, 1},
    {644, "PlaybackTracksMode", I32, 0, 0},
    {656, "ShowRecoveryWarning", I32, 1, 1},
    {660, "CustomKeymap", I32, 0, 0},
    {664, "StartUpSyncMode", I32, 0, 0},
    {668, "StartUpLinkMode", I32, 0, 0},
    {672, "PowerUpChaseFlag", I32, 0, 0},
    {676, "LimitWaveMemMode", I32, 1, 1},
    {680, "ConvertOnUnmount", I32, 1, 1},
    {684, "DefaultSampleRate", I32, 48000, 48000},
    {688, "DefaultAudioFormat", I32, 2, 2},
    {692, "DefaultTimecodeFormat", I32, 1, 1},
    {696, "DefaultSmpteRate", I32, 5, 5},
    {700, "DefaultStartMask", U32, 0, 0},
    {704, "DefaultWaveNoiseFloor", U16, 2, 2},
    {708, "DefaultBiphaseRate", I32, 0, 0},
    {712, "DefaultClusterFillRatio", I32, 85, 85},
    {976, "SettingsDefault", I32, 0, 0},
    {980, "SettingsAsk", I32, 0, 0},
    {984, "NewProjectNumber", I32, 0, 0},
    {988, "RecordMode", I32, 0, 0},
    {992, "WindRate", I32, 8, 8},
    {996, "MaxJogRateFlag", I32, 1, 1},
    {1000, "ArmMode", I32, 0, 0},
    {1004, "MonitorMode", I32, 0, 0},
    {1008, "SoloMode", I32, 0, 0},
    {1012, "SoloZoomAudio", I32, 0, 0},
    {1016, "TrkArmGrouping", I32, 1, 1},
    {1020, "VariSpeedUnits", I32, 0, 0},
    {1024, "AutoPlayFlag", I32, 0, 0},
    {1028, "AutoPunchFlag", I32, 0, 0},
    {1032, "AutoInputFlag", I32, 1, 1},
    {1036, "AutoMarkInOutFlag", I32, 0, 0},
    {1040, "RecordOnChaseFlag", I32, 0, 0},
    {1044, "NewProjectPerTakeFlag", I32, 0, 0},
    {1048, "PeakHoldTime", I32, 1, 1},
    {1052, "ClipHoldTime", I32, -1, -1},
    {1056, "DiskLowMinutes", I32, 5, 5},
    {1060, "DefaultField", I32, 0, 0},
    {1064, "HideSubframes", I32, 0, 0},
    {1068, "SuperReclaimFlag", I32, 1, 1},
    {1072, "UndoDimension", I32, 10, 10},
    {1076, "SlideUnits", I32, 1, 1},
    {1080, "SnapMode", I32, 0, 0},
    {1084, "SaveStateDelay", I32, 0, 0},
    {1088, "ScrollProjectLedFlag", I32, 0, 0},
    {1092, "MuteIOOnStopFlag", I32, 0, 0},
    {1096, "ArrowKeyLocateFlag", I32, 0, 0},
    {1100, "AutoLocateAction", I32, 0, 0},
    {1148, "TrackArmRecallFlag", I32, 0, 0},
    {1152, "ZoomLevelRecallFlag", I32, 0, 0},
    {1156, "SlaveSync", I32, 0, 0},
    {1160, "PosSource", I32, 1, 1},
    {1164, "SMPTERate", I32, 5, 5},
    {1168, "VideoRef", I32, 3, 3},
    {1172, "SMPTELockSpeed", I32, 1, 1},
    {1176, "FreewheelFrames", I32, 10, 10},
    {1180, "BiphaseRate", I32, 2, 2},
    {1184, "BiphaseBus", I32, 0, 0},
    {1188, "RechaseFlag", I32, 1, 1},
    {1192, "ShowSyncDriftMode", I32, 0, 0},
    {1196, "SyncThresholdAdjust", I32, 1, 1},
    {1200, "SyncOutput", I32, 0, 0},
    {1204, "StaticSmpteOut", I32, 1, 1},
    {1208, "LostSyncRecord", I32, 0, 0},
    {1212, "ChaseCueTime", I32, 16, 16},
    {1216, "ChaseCueTimeFine", I32, 50, 50},
    {1220, "AsyncCueTime", I32, 2, 2},
    {1608, "EightBusMode", I32, 0, 0},
    {1612, "AudioLevel", I32, 40, 0},
    {1616, "SDQFactor96k", I32, 1, 1},
    {1620, "SDQFactor192k", I32, 1, 1},
    {1624, "DigitalFormat", I32, 0, 0},
    {1628, "DigitalInAllTracksFlag", I32, 1, 0},
    {1640, "DigitalInLeft", I32, -1, -1},
    {1644, "DigitalInRight", I32, -1, -1},
    {1648, "DigitalOutLeft", I32, -1, -1},
    {1652, "DigitalOutRight", I32, -1, -1},
    {1656, "AesMultiSyncChannelPair", I32, 0, 0},
    {1660, "AesMultiStatusChannelPair", I32, 0, 0},
    {1664, "AESFlagIgnoreMode", I32, 0, 0},
    {1668, "DigitalOutEmphasis", I32, 3, 3},
    {1672, "TdifSamplePoint", I32, 0, 0},
    {1676, "TdifSamplePoint48", I32, 0, 0},
    {1680, "TdifTrackGroup", I32, 1, 0},
    {1684, "TdifTrackGroup48", I32, 1, 0},
    {1688, "TdifRephaseFlag", I32, 0, 0},
    {1692, "TdifRephaseFlag48", I32, 0, 0},
    {1696, "TdifClockSource", I32, 0, 0},
    {1700, "AdatRouting", I32, 0, 0},
    {1848, "MADIInputStatusChannel", I32, 0, 0},
    {1852, "MADILegacy96kHzFlag", I32, 0, 0},
    {1856, "MADIInterlaceChannels", I32, 0, 0},
    {1860, "MADIOpticalIO", I32, 0, 0},
    {1864, "RovazUrizID", I32, 1, 1},
    {1868, "LinkCableMode", I32, 0, 0},
    {1872, "MachineCtrlType", I32, 0, 0},
    {1876, "SonyID", I32, 5, 5},
    {1880, "SonyChaseMode", I32, 1, 1},
    {1884, "SonyAutoChaseMode", I32, 1, 1},
    {1888, "SonyEditPresetMode", I32, 0, 0},
    {1892, "SonyVarispeedMode", I32, 0, 0},
    {1896, "SonyShuttleZeroMode", I32, 0, 0},
    {1900, "SonyEnableFlag", I32, 0, 0},
    {1904, "SonyFakeSmpteOutCue", I32, 0, 0},
    {1908, "SonyFakeSmpteOutCueAndGo", I32, 0, 0},
    {1912, "MidiID", I32, 127, 127},
    {1916, "MMCEnableFlag", I32, 0, 0},
    {1920, "ParallelMode", I32, 2, 0},
    {1924, "WriteVerifyFlag", I32, 0, 0},
    {1928, "WriteVerifyDVDFlag", I32, 1, 1},
    {1932, "ArchiveDevice", I32, -1, -1},
    {1936, "BeOSdevice", I32, -1, -1},
    {1940, "BackupMode", I32, 0, 0},
    {1944, "ShowSize", I32, 1, 1},
    {1948, "FileNameOption", I32, 0, 0},
    {1952, "FileNameFormat", I32, 1, 1},
    {2216, "ImportProjectStartTime", I32, 0, 0},
    {2220, "ExportFileFormat", I32, 2, 2},
    {2224, "ExportStereoFileFormat", I32, 2, 2},
    {2228, "ExportFillSilenceFormat", I32, 2, 2},
    {2232, "ExportRange", I32, 4, 4},
    {2236, "ExportType", I32, 0, 0},
    {2240, "ExportLeft", I32, 0, 0},
    {2244, "ExportRight", I32, 0, 0},
    {2248, "ImportDestination", I32, 2, 2},
    {2252, "RateConvertMode", I32, 0, 0},
    {2256, "ResampleAudioQualitySetting", I32, 2, 2},
    {2260, "DVDBurnMode", I32, 0, 0},
    {2264, "DVDBurnSpeed", I32, 0, 0},
    {2268, "NetworkInterfaceConfigFlag", I32, 0, 0},
    {2272, "NetworkServerConfiguredFlag", I32, 0, 0},
    {2520, "NetworkControlFlag", I32, 0, 0},
    {2524, "TCPClientServerFlag", I32, 0, 0},
    {2528, "NetworkTransferProtocolFlag", I32, 1, 1},
    {2788, "ScreenSaverDelay", I32, 60, 60},
    {2792, "ScreenSaverEffectsFlag", I32, 1, 1},
    {2796, "ScreenSaverCustomFlag", I32, 1, 1},
    {2800, "ClockMode", I32, 1, 1},
    {2804, "NumMeters", I32, 24, 24},
    {2808, "TransportViewMode", I32, 0, 0},
    {2812, "TouchscreenLockMode", I32, 0, 0},
    {2816, "ZeroMode", I32, 1, 1},
    {2820, "SyncFrames", I32, 0, 0},
    {2824, "DefaultFFOAOffset", I32, 786432, 786432},
    {2828, "FrameCalcMode", I32, 0, 0},
    {2832, "StartCount", I32, 0, 0},
    {2836, "ADADisplayMode", I32, 0, 0},
    {2840, "SyncMarkTriggerAllTracksFlag", I32, 1, 1},
    {2852, "SyncMarkTriggerLevel", I32, -10, -10},
    {2856, "SyncMarkTriggerMode", I32, 0, 0},
    {2860, "DamselMode", I32, 0, 0},
};

// A snapshot of a record's bytes. The readers take offsets on trust: the caller must keep the
// offset and the bytes that follow it inside the array.
struct Image {
    unsigned char bytes[Prefs::kImageSize];
    // The bytes are copied once, so later changes to the record do not show; build a new Image
    // after each change that is to be checked.
    explicit Image(const Prefs &p) { p.WriteImage(bytes); }
    long long I32At(int off) const
    {
        // Puts the lowest byte first whatever the byte order of the machine running the test. Each
        // byte is widened to unsigned before the shift, because shifting a byte of 0x80 or more by
        // 24 as a plain int would run into the sign bit. Bytes F6 FF FF FF give 0xFFFFFFF6.
        uint32_t v = uint32_t(bytes[off]) | uint32_t(bytes[off + 1]) << 8 | uint32_t(bytes[off + 2]) << 16 |
                     uint32_t(bytes[off + 3]) << 24;
        // Going through int32_t restores the sign before the value widens to long long: 0xFFFFFFF6
        // becomes -10, the default of SyncMarkTriggerLevel, and not 4294967286.
        return int32_t(v);
    }
    // Undoes the sign by cutting back to 32 unsigned bits, so FF FF FF FF gives 4294967295.
    long long U32At(int off) const { return uint32_t(I32At(off)); }
    // Reads two bytes only. For DefaultWaveNoiseFloor at 704, the bytes 706 and 707 before the
    // next field are not looked at. Bytes 34 12 give 0x1234.
    long long U16At(int off) const { return bytes[off] | bytes[off + 1] << 8; }
    // Whatever is neither I32 nor U32 is read as U16, so a new width needs its own branch here or
    // it would silently be read as two bytes.
    long long At(int off, Width w) const { return w == I32 ? I32At(off) : w == U32 ? U32At(off) : U16At(off); }
    // Copies up to the first zero byte, so the field must have one. Bytes after it, such as a
    // blank fill, are left out and need a direct look at the array.
    std::string StrAt(int off) const { return reinterpret_cast<const char *>(bytes + off); }
};

}  // namespace prefs_table
