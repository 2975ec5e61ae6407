// Kinds the interchange engine's volume manager, volumes and devices share.
#pragma once

#include <cstdint>

// The engine's volume kinds, used as the volume manager's table indexes.
// The engine creates volumes of kinds 0, 1, 3 and 8 only.
enum VolumeType : int32_t {
    kMemoryVolume = 0,     // "MEMORY"
    kNonStdVolume = 1,     // "NON_STD": a host volume
    kWaveframeVolume = 2,  // "WAVEFRAME"
    kHFSVolume = 3,        // "HFS": a Mac HFS or HFS+ partition
    kAkaiVolume = 4,       // "AKAI"
    kFat32Volume = 5,      // "FAT-32"
    kFairlightVolume = 6,  // "FAIRLIGHT"
    kBackupVolume = 7,     // "BACKUP"
    kMorvaVolume = 8,      // the recorder's own volumes (no name of their own)
};
inline constexpr int kVolumeTypeCount = 9;

// The printed name of a kind; "" for the recorder's own volumes and for a
// value out of range.
const char *VolumeTypeName(VolumeType type);

// Engine-wide limits.
inline constexpr int cMaxVolumeName = 63;
inline constexpr int cMaxDataSetName = 255;
inline constexpr int cMaxSCSIVolumes = 7;  // SCSI targets 0 to 6
// The longest file a volume holds unless its kind says otherwise (2 GiB).
inline constexpr long long cMaxFSByteLength = 2147483648LL;

// The event-list formats; OpenRI is the one read and written.
enum EDLFormat : int32_t {
    kEDLOpenRI = 7,
    kEDLNone = 255,
};

// The kinds of sound data; the engine makes SILENCE, RAW, WAV and SDII.
enum SoundDataType : int32_t {
    kSoundSilence = 0,
    kSoundRaw = 1,
    kSoundAIFF = 2,
    kSoundWAV = 3,
    kSoundWaveframe = 4,
    kSoundAkai = 5,
    kSoundSDII = 6,
    kSoundSonic = 7,
    kSoundFairlight = 8,
};

// The buses a storage device can be on; each has its own I/O lock.
enum HybStorageDeviceBusType : int32_t {
    kSCSIBus = 0,
    kIDEBus = 1,
    kThirdBus = 2,
};
inline constexpr int kBusTypeCount = 3;

enum DeviceState : int32_t {
    kDeviceUnknown = 0,
    kDeviceNoMedia = 2,
    kDeviceNotFormatted = 3,
    kDeviceReady = 4,
    kDeviceMounted = 5,
};

enum FSIndicator : int32_t {
    kFSMorva = 0,
    kFSHFS = 2,
    kFSHFSPlus = 3,
    kFSBackup = 4,
    kFSOptical = 8,
    kFSHost = 9,
    kFSUnknown = 10,
};
