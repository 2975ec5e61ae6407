// The kind of file system on a volume, as the file system manager detects
// it and as each volume object keeps it (FileVolume::FileSysType). The
// numbers are the ones callers compare and settings store; the names are
// the ones the detection log prints.
#pragma once

enum VolumeKind : int {
    kUnknownVolume = -1,  // not yet known, or nothing readable on the medium
    kAudioVolume = 0,     // the recorder's own FAT32 audio volume
    kFat32Volume = 1,     // a FAT32 interchange volume
    kHfsVolume = 2,
    kHfsPlusVolume = 3,
    kUdfVolume = 4,
    kHostVolume = 5,  // served by the host: protected, network, unknown
};

// The log name of a kind; "UNKNOWN_VOL" for a number outside the list.
constexpr const char *VolumeKindName(int kind)
{
    switch (kind) {
    case kAudioVolume: return "FAT32_AUDIO_VOL";
    case kFat32Volume: return "FAT32_VOLUME";
    case kHfsVolume: return "HFS_VOLUME";
    case kHfsPlusVolume: return "HFSP_VOLUME";
    case kUdfVolume: return "UDF_VOLUME";
    case kHostVolume: return "HOST_OS_VOL";
    default: return "UNKNOWN_VOL";
    }
}
