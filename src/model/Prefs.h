// The unit's preference record: the settings that belong to the recorder
// rather than to a project. Its binary form is the fixed 2864-byte image of
// PrefsRecord (little-endian, natural alignment, padding included); its text
// form is the tagged record "Prefs" with one key per field.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "audio/AdatParameters.h"
#include "model/ChannelMask.h"
#include "rtx/ErrorCodes.h"

// Import, Export, Read and Write take it by pointer, so the full definition is not needed here.
class FileStream;

// A logical track mask as it lies in the record: tracks 1 to 24 in word 0,
// 25 to 48 in word 1; both words all ones mark the invalid mask.
struct PrefsMaskWords {
    // Twenty-four tracks need only 24 of a word's 32 bits, so a word of all ones stays distinct
    // from one in which all its tracks are set.
    uint32_t w[2];
};

// Member order, types and array lengths are the stored format, so a change to any of them changes
// the image. Table offsets follow a moved field by themselves, but a new field also needs a row in
// the key table: without one, Reset leaves it 0 and the image functions pass it over.
struct PrefsRecord {
    // 1 to 999; ReadImage rejects an image with any other number.
    int32_t CurProject;
    int32_t DiskConfig;
    int32_t SingleDiskConfigID;
    int32_t DualDiskMirrorID;
    // Room for 255 characters and the terminator. It starts at 16, behind four 32-bit fields.
    char SingleDiskConfigName[256];
    char DualDiskMirrorName[256];
    // Indexed by disk id, 0 to 7. A reset sets all eight to 1, so disks are enabled until switched
    // off.
    int32_t EnableDiskID[8];
    int32_t CustomClusterSize;
    int32_t CustomTracksPerDisk;
    int32_t CustomGroupMask[8];
    uint32_t LastVolumeID[8];
    uint32_t LastSaveID;
    int32_t Seamless64k;
    int32_t LiveRecord192Mode;
    int32_t PlaybackTracksMode;
    // A single key covers both words, at 648 and 652.
    PrefsMaskWords PlaybackTracksMask;
    int32_t ShowRecoveryWarning;
    int32_t CustomKeymap;
    int32_t StartUpSyncMode;
    int32_t StartUpLinkMode;
    int32_t PowerUpChaseFlag;
    int32_t LimitWaveMemMode;
    int32_t ConvertOnUnmount;
    int32_t DefaultSampleRate;
    int32_t DefaultAudioFormat;
    int32_t DefaultTimecodeFormat;
    int32_t DefaultSmpteRate;
    uint32_t DefaultStartMask;
    // The one 16-bit field. Two bytes of padding behind it align the next field; they count
    // towards the 2864 bytes and go out as 0.
    uint16_t DefaultWaveNoiseFloor;
    int32_t DefaultBiphaseRate;
    int32_t DefaultClusterFillRatio;
    // Its odd length leaves three bytes of padding behind it. Cutting it to 256 would do more than
    // drop a character: SettingsDefault and the fields after it would move from 976 to 972.
    char NewProjectTemplate[257];
    int32_t SettingsDefault;
    int32_t SettingsAsk;
    int32_t NewProjectNumber;
    int32_t RecordMode;
    int32_t WindRate;
    int32_t MaxJogRateFlag;
    int32_t ArmMode;
    int32_t MonitorMode;
    int32_t SoloMode;
    int32_t SoloZoomAudio;
    int32_t TrkArmGrouping;
    int32_t VariSpeedUnits;
    int32_t AutoPlayFlag;
    int32_t AutoPunchFlag;
    int32_t AutoInputFlag;
    int32_t AutoMarkInOutFlag;
    int32_t RecordOnChaseFlag;
    int32_t NewProjectPerTakeFlag;
    int32_t PeakHoldTime;
    int32_t ClipHoldTime;
    int32_t DiskLowMinutes;
    int32_t DefaultField;
    // Stored in the negative, so 0 means that subframes are shown; ShowSubframes turns it round.
    int32_t HideSubframes;
    int32_t SuperReclaimFlag;
    // 0 to 99 in an accepted image, 10 after a reset.
    int32_t UndoDimension;
    int32_t SlideUnits;
    int32_t SnapMode;
    int32_t SaveStateDelay;
    int32_t ScrollProjectLedFlag;
    int32_t MuteIOOnStopFlag;
    int32_t ArrowKeyLocateFlag;
    int32_t AutoLocateAction;
    int32_t FootSwitchAssign[3];
    int32_t MMCLocateAssign[8];
    int32_t TrackArmRecallFlag;
    int32_t ZoomLevelRecallFlag;
    int32_t SlaveSync;
    int32_t PosSource;
    int32_t SMPTERate;
    int32_t VideoRef;
    int32_t SMPTELockSpeed;
    int32_t FreewheelFrames;
    int32_t BiphaseRate;
    int32_t BiphaseBus;
    int32_t RechaseFlag;
    int32_t ShowSyncDriftMode;
    int32_t SyncThresholdAdjust;
    int32_t SyncOutput;
    int32_t StaticSmpteOut;
    int32_t LostSyncRecord;
    int32_t ChaseCueTime;
    int32_t ChaseCueTimeFine;
    int32_t AsyncCueTime;
    // Each entry is -1 or 0 to 47. A reset uses inputs 0 to 23 twice: entries 24 to 47 start again
    // at 0.
    int32_t AdatIn[48];
    // After a reset, entries 0 to 23 hold their own index and the rest hold -1.
    int32_t AdatOut[48];
    int32_t EightBusMode;
    int32_t AudioLevel;
    int32_t SDQFactor96k;
    int32_t SDQFactor192k;
    int32_t DigitalFormat;
    int32_t DigitalInAllTracksFlag;
    PrefsMaskWords DigitalInTracksPref;
    // ReadImage checks this field and the next three as one run of four, so they have to stay
    // adjacent and 32 bits wide.
    int32_t DigitalInLeft;
    int32_t DigitalInRight;
    int32_t DigitalOutLeft;
    int32_t DigitalOutRight;
    int32_t AesMultiSyncChannelPair;
    int32_t AesMultiStatusChannelPair;
    int32_t AESFlagIgnoreMode;
    int32_t DigitalOutEmphasis;
    int32_t TdifSamplePoint;
    int32_t TdifSamplePoint48;
    int32_t TdifTrackGroup;
    int32_t TdifTrackGroup48;
    int32_t TdifRephaseFlag;
    int32_t TdifRephaseFlag48;
    int32_t TdifClockSource;
    int32_t AdatRouting;
    // The key table describes this block and the next field by field, with 18 keys of four bytes
    // each. A member added to AdatParameters needs a name in that list and makes the record
    // larger.
    AdatParameters AdatParams;
    AdatParameters AdatParams48;
    int32_t MADIInputStatusChannel;
    int32_t MADILegacy96kHzFlag;
    int32_t MADIInterlaceChannels;
    int32_t MADIOpticalIO;
    int32_t RovazUrizID;
    int32_t LinkCableMode;
    int32_t MachineCtrlType;
    int32_t SonyID;
    int32_t SonyChaseMode;
    int32_t SonyAutoChaseMode;
    int32_t SonyEditPresetMode;
    int32_t SonyVarispeedMode;
    int32_t SonyShuttleZeroMode;
    int32_t SonyEnableFlag;
    int32_t SonyFakeSmpteOutCue;
    int32_t SonyFakeSmpteOutCueAndGo;
    int32_t MidiID;
    int32_t MMCEnableFlag;
    int32_t ParallelMode;
    int32_t WriteVerifyFlag;
    int32_t WriteVerifyDVDFlag;
    int32_t ArchiveDevice;
    int32_t BeOSdevice;
    int32_t BackupMode;
    int32_t ShowSize;
    int32_t FileNameOption;
    int32_t FileNameFormat;
    // Ends at 2212, so three bytes of padding come before the next field at 2216.
    char FileNameTemplate[257];
    int32_t ImportProjectStartTime;
    int32_t ExportFileFormat;
    int32_t ExportStereoFileFormat;
    int32_t ExportFillSilenceFormat;
    int32_t ExportRange;
    int32_t ExportType;
    // Checked together with ExportRight as a run of two, each 0 to 47, so the pair must stay
    // adjacent.
    int32_t ExportLeft;
    int32_t ExportRight;
    int32_t ImportDestination;
    int32_t RateConvertMode;
    int32_t ResampleAudioQualitySetting;
    int32_t DVDBurnMode;
    int32_t DVDBurnSpeed;
    int32_t NetworkInterfaceConfigFlag;
    int32_t NetworkServerConfiguredFlag;
    // The six arrays from here to NetworkPingIP follow one another without gaps: 17 + 17 + 64 + 64
    // + 64 + 17 = 243 bytes from 2276 to 2518. One byte of padding then brings NetworkControlFlag
    // to 2520.
    char NetworkMachineName[17];
    char NetworkServer0IP[17];
    char NetworkServer0Name[64];
    char NetworkServer0Share[64];
    char NetworkServer0ClientWorkgroup[64];
    char NetworkPingIP[17];
    int32_t NetworkControlFlag;
    int32_t TCPClientServerFlag;
    int32_t NetworkTransferProtocolFlag;
    char SupportEmail[128];
    char SalesEmail[128];
    int32_t ScreenSaverDelay;
    int32_t ScreenSaverEffectsFlag;
    int32_t ScreenSaverCustomFlag;
    int32_t ClockMode;
    // 24, 48 or 96; ReadImage accepts no other number.
    int32_t NumMeters;
    int32_t TransportViewMode;
    int32_t TouchscreenLockMode;
    int32_t ZeroMode;
    int32_t SyncFrames;
    int32_t DefaultFFOAOffset;
    int32_t FrameCalcMode;
    int32_t StartCount;
    int32_t ADADisplayMode;
    int32_t SyncMarkTriggerAllTracksFlag;
    // A reset fills both words with ones, the invalid mask, instead of leaving them 0.
    PrefsMaskWords SyncMarkTriggerTracksPref;
    int32_t SyncMarkTriggerLevel;
    int32_t SyncMarkTriggerMode;
    // Ends the record: 2860 + 4 = 2864, a multiple of 4, so no padding follows.
    int32_t DamselMode;
};

// Says nothing about order: two swapped 32-bit fields keep the size, and the offset checks in
// Prefs.cpp notice a shift only at the fields they name.
static_assert(sizeof(PrefsRecord) == 2864, "the preference record is a fixed 2864-byte image");

// Scalar accessor pairs: X() const returns the field, X(value) stores it.
#define MORVA_PREF_PAIR(Type, Name, Field)                                                                             \
    Type Name() const { return static_cast<Type>(rec_.Field); }                                                        \
    void Name(Type value) { rec_.Field = decltype(rec_.Field)(value); }
// For int accessors that share the name of their field. MORVA_PREF_PAIR is used directly where the
// name or the type differs, as with SmpteRate for the field SMPTERate.
#define MORVA_PREF_INT(Name) MORVA_PREF_PAIR(int, Name, Name)
// A switch another task changes while the controller reads it (the
// transport modes): read and stored whole, without tearing or a race.
#define MORVA_PREF_SHARED_INT(Name)                                                                                    \
    int Name() const                                                                                                   \
    {                                                                                                                  \
        return std::atomic_ref<int32_t>(const_cast<int32_t &>(rec_.Name)).load(std::memory_order_relaxed);             \
    }                                                                                                                  \
    void Name(int value) { std::atomic_ref<int32_t>(rec_.Name).store(int32_t(value), std::memory_order_relaxed); }

// Holds one record by value and gives typed access to it, so copying an object copies all the
// settings. The setters change the record in memory and write no file; saving takes a call of
// Export or Write.
class Prefs {
public:
    // The same number as in the assertion on sizeof(PrefsRecord) above. A changed layout needs
    // both altered, since ReadImage compares lengths with this one.
    static constexpr int kImageSize = 2864;
    // Default e-mail addresses offered for support and sales requests.
    static const char kDefaultSupportEmail[];
    // Declared without a length, so sizeof cannot be applied to it outside Prefs.cpp.
    static const char kDefaultSalesEmail[];

    Prefs();
    ~Prefs() = default;

    // Every field to its reset value. Touches nothing outside the record.
    void Reset();

    // Text record "Prefs"; 0 or the first non-zero status.
    err::Code Import(FileStream *stream);
    err::Code Export(FileStream *stream) const;
    // Binary form: the whole 2864-byte image as one block. A short read or
    // an image that fails its checks leaves the record reset (logged) and
    // returns the error.
    err::Code Read(FileStream *stream);
    err::Code Write(FileStream *stream) const;

    // The binary image, little-endian, padding bytes 0.
    void WriteImage(unsigned char *out) const;
    // Takes an image of `length` bytes after checking it: a wrong length,
    // an index value out of range or a string without its terminator
    // resets the record, logs why and returns err::DataCorrupted.
    err::Code ReadImage(const unsigned char *image, size_t length);

    // The generated setters store what they are given without a range check. For a field that
    // ReadImage checks, such as CurProject with 1 to 999, the caller has to keep to the range, or
    // the written image will not be accepted again.
    MORVA_PREF_INT(CurProject)
    MORVA_PREF_INT(SingleDiskConfigID)
    MORVA_PREF_INT(DualDiskMirrorID)
    const char *SingleDiskConfigName() const { return rec_.SingleDiskConfigName; }
    void SingleDiskConfigName(const char *name);
    // The text getters return a pointer into the record. The text behind it changes with the next
    // set, Reset or read, so a caller that needs the old text has to copy it.
    const char *DualDiskMirrorName() const { return rec_.DualDiskMirrorName; }
    void DualDiskMirrorName(const char *name);
    // Whether the audio disk of that id may be used; ids without a flag
    // count as enabled.
    int IsDiskIDEnabled(int id) const;
    // Index 0 to 7. Any other index reads as 0, which is also the reset value, so the result does
    // not tell the two cases apart.
    unsigned long LastVolumeID(int i) const;
    void LastVolumeID(int i, unsigned long id);
    // The value is widened to unsigned long when read and cut to 32 bits when stored.
    MORVA_PREF_PAIR(unsigned long, LastSaveID, LastSaveID)
    int Seamless64k() const { return rec_.Seamless64k; }
    MORVA_PREF_INT(LiveRecord192Mode)
    MORVA_PREF_INT(PlaybackTracksMode)
    LogicalChannelMask PlaybackTracksMask() const;
    // Keeps the mask's two words; PlaybackTracksMode is a field of its own and is not changed with
    // them.
    void PlaybackTracksMask(LogicalChannelMask mask);
    // The accessor goes by another name than its field and text key, ShowRecoveryWarning.
    MORVA_PREF_PAIR(int, RecoveryWarningEnabledFlag, ShowRecoveryWarning)
    MORVA_PREF_INT(CustomKeymap)
    MORVA_PREF_INT(StartUpSyncMode)
    MORVA_PREF_INT(StartUpLinkMode)
    MORVA_PREF_INT(PowerUpChaseFlag)
    MORVA_PREF_INT(LimitWaveMemMode)
    MORVA_PREF_INT(ConvertOnUnmount)
    MORVA_PREF_INT(DefaultSampleRate)
    MORVA_PREF_INT(DefaultAudioFormat)
    MORVA_PREF_INT(DefaultTimecodeFormat)
    MORVA_PREF_INT(DefaultSmpteRate)
    MORVA_PREF_PAIR(unsigned long, DefaultStartMask, DefaultStartMask)
    MORVA_PREF_PAIR(unsigned short, DefaultWaveNoiseFloor, DefaultWaveNoiseFloor)
    MORVA_PREF_INT(DefaultBiphaseRate)
    MORVA_PREF_INT(DefaultClusterFillRatio)
    const char *NewProjectTemplate() const { return rec_.NewProjectTemplate; }
    void NewProjectTemplate(const char *name);
    // AutoPlayFlag and AutoPunchFlag in this run are single atomic loads and stores with relaxed
    // ordering. A reader that sees a new value there may conclude nothing about the other fields.
    MORVA_PREF_INT(SettingsAsk)
    MORVA_PREF_INT(NewProjectNumber)
    MORVA_PREF_INT(RecordMode)
    MORVA_PREF_INT(WindRate)
    MORVA_PREF_INT(MaxJogRateFlag)
    MORVA_PREF_INT(ArmMode)
    MORVA_PREF_INT(MonitorMode)
    MORVA_PREF_INT(SoloMode)
    MORVA_PREF_INT(SoloZoomAudio)
    MORVA_PREF_INT(TrkArmGrouping)
    MORVA_PREF_INT(VariSpeedUnits)
    MORVA_PREF_SHARED_INT(AutoPlayFlag)
    MORVA_PREF_SHARED_INT(AutoPunchFlag)
    MORVA_PREF_INT(AutoInputFlag)
    MORVA_PREF_INT(AutoMarkInOutFlag)
    MORVA_PREF_INT(RecordOnChaseFlag)
    MORVA_PREF_INT(NewProjectPerTakeFlag)
    MORVA_PREF_INT(PeakHoldTime)
    MORVA_PREF_INT(ClipHoldTime)
    MORVA_PREF_INT(DiskLowMinutes)
    MORVA_PREF_INT(DefaultField)
    // The record keeps HideSubframes; these read and write its negation.
    int ShowSubframes() const { return rec_.HideSubframes == 0 ? 1 : 0; }
    // Any non-zero value counts as show: ShowSubframes(5) stores HideSubframes as 0, and the
    // getter then returns 1.
    void ShowSubframes(int show) { rec_.HideSubframes = show == 0 ? 1 : 0; }
    // SnapMode in this run is read and stored atomically like AutoPlayFlag; the accessors around
    // it are plain ones, with no protection against a change from another task.
    MORVA_PREF_INT(SuperReclaimFlag)
    MORVA_PREF_INT(UndoDimension)
    MORVA_PREF_INT(SlideUnits)
    MORVA_PREF_SHARED_INT(SnapMode)
    MORVA_PREF_INT(SaveStateDelay)
    int ScrollProjectLedFlag() const { return rec_.ScrollProjectLedFlag; }
    // Any value but 1 (continuous) scrolls the project display three times.
    void ScrollProjectLedFlag(int value);
    MORVA_PREF_INT(MuteIOOnStopFlag)
    MORVA_PREF_INT(ArrowKeyLocateFlag)
    int FootSwitchAssign(int i) const;
    void FootSwitchAssign(int i, int value);
    int MMCLocateAssign(int i) const;
    void MMCLocateAssign(int i, int value);
    MORVA_PREF_INT(TrackArmRecallFlag)
    MORVA_PREF_INT(ZoomLevelRecallFlag)
    MORVA_PREF_INT(SlaveSync)
    MORVA_PREF_INT(PosSource)
    MORVA_PREF_PAIR(int, SmpteRate, SMPTERate)
    MORVA_PREF_INT(VideoRef)
    MORVA_PREF_PAIR(int, SmpteLockSpeed, SMPTELockSpeed)
    MORVA_PREF_INT(FreewheelFrames)
    MORVA_PREF_INT(BiphaseRate)
    MORVA_PREF_INT(BiphaseBus)
    MORVA_PREF_INT(RechaseFlag)
    MORVA_PREF_INT(ShowSyncDriftMode)
    MORVA_PREF_INT(SyncThresholdAdjust)
    MORVA_PREF_INT(SyncOutput)
    MORVA_PREF_PAIR(int, StaticSmpteOutFlag, StaticSmpteOut)
    MORVA_PREF_PAIR(int, LostSyncRecordFlag, LostSyncRecord)
    MORVA_PREF_INT(ChaseCueTimeFine)
    MORVA_PREF_INT(AsyncCueTime)
    int InputRouting(int i) const;
    void InputRouting(int i, int value);
    int OutputRouting(int i) const;
    void OutputRouting(int i, int value);
    MORVA_PREF_INT(AudioLevel)
    MORVA_PREF_INT(SDQFactor96k)
    MORVA_PREF_INT(SDQFactor192k)
    MORVA_PREF_INT(DigitalFormat)
    MORVA_PREF_INT(AesMultiSyncChannelPair)
    int AesMultiStatusChannelPair() const { return rec_.AesMultiStatusChannelPair; }
    MORVA_PREF_INT(AESFlagIgnoreMode)
    MORVA_PREF_INT(DigitalOutEmphasis)
    MORVA_PREF_INT(TdifSamplePoint)
    MORVA_PREF_INT(TdifSamplePoint48)
    MORVA_PREF_INT(TdifTrackGroup)
    MORVA_PREF_INT(TdifTrackGroup48)
    MORVA_PREF_INT(TdifRephaseFlag)
    MORVA_PREF_INT(TdifRephaseFlag48)
    MORVA_PREF_INT(TdifClockSource)
    MORVA_PREF_INT(AdatRouting)
    AdatParameters *AdatParams() { return &rec_.AdatParams; }
    // For readers of a const object. The non-const overload above lets the caller change the block
    // in place, and such a change is part of the record at once.
    const AdatParameters *AdatParams() const { return &rec_.AdatParams; }
    // Replaces the whole block in one step, where the non-const pointer serves to change single
    // members.
    void AdatParams(const AdatParameters *params);
    AdatParameters *AdatParams48() { return &rec_.AdatParams48; }
    // Like the pointers from AdatParams, this one points into the object and must not outlive it.
    const AdatParameters *AdatParams48() const { return &rec_.AdatParams48; }
    void AdatParams48(const AdatParameters *params);
    MORVA_PREF_INT(MADIInputStatusChannel)
    MORVA_PREF_INT(MADILegacy96kHzFlag)
    MORVA_PREF_INT(MADIInterlaceChannels)
    MORVA_PREF_INT(MADIOpticalIO)
    MORVA_PREF_INT(RovazUrizID)
    MORVA_PREF_INT(MachineCtrlType)
    MORVA_PREF_INT(SonyID)
    MORVA_PREF_INT(SonyChaseMode)
    MORVA_PREF_INT(SonyAutoChaseMode)
    MORVA_PREF_INT(SonyEditPresetMode)
    MORVA_PREF_INT(SonyVarispeedMode)
    MORVA_PREF_INT(SonyShuttleZeroMode)
    MORVA_PREF_INT(SonyEnableFlag)
    MORVA_PREF_INT(SonyFakeSmpteOutCue)
    MORVA_PREF_INT(SonyFakeSmpteOutCueAndGo)
    MORVA_PREF_INT(MidiID)
    MORVA_PREF_INT(MMCEnableFlag)
    MORVA_PREF_INT(ParallelMode)
    MORVA_PREF_INT(WriteVerifyFlag)
    MORVA_PREF_INT(WriteVerifyDVDFlag)
    MORVA_PREF_INT(ArchiveDevice)
    void BeOSDevice(int device) { rec_.BeOSdevice = device; }
    int BeOSDevice() const { return rec_.BeOSdevice; }
    MORVA_PREF_INT(BackupMode)
    MORVA_PREF_PAIR(int, ShowBackupSize, ShowSize)
    MORVA_PREF_INT(FileNameOption)
    MORVA_PREF_INT(FileNameFormat)
    const char *FileNameTemplate() const { return rec_.FileNameTemplate; }
    void FileNameTemplate(const char *text);
    MORVA_PREF_INT(ImportProjectStartTime)
    MORVA_PREF_INT(ExportFileFormat)
    MORVA_PREF_INT(ExportStereoFileFormat)
    MORVA_PREF_INT(ExportFillSilenceFormat)
    MORVA_PREF_INT(ExportRange)
    MORVA_PREF_INT(ExportType)
    MORVA_PREF_INT(ExportLeft)
    MORVA_PREF_INT(ExportRight)
    MORVA_PREF_INT(ImportDestination)
    MORVA_PREF_INT(RateConvertMode)
    MORVA_PREF_PAIR(int, ResampleAudioQualityFormat, ResampleAudioQualitySetting)
    MORVA_PREF_INT(DVDBurnMode)
    MORVA_PREF_INT(DVDBurnSpeed)
    MORVA_PREF_PAIR(int, NetworkInterfaceConfiguredFlag, NetworkInterfaceConfigFlag)
    MORVA_PREF_INT(NetworkServerConfiguredFlag)
    const char *NetworkMachineName() const { return rec_.NetworkMachineName; }
    void NetworkMachineName(const char *name);
    const char *NetworkServerIP() const { return rec_.NetworkServer0IP; }
    void NetworkServerIP(const char *address);
    const char *NetworkServerName() const { return rec_.NetworkServer0Name; }
    void NetworkServerName(const char *name);
    const char *NetworkServerShare() const { return rec_.NetworkServer0Share; }
    void NetworkServerShare(const char *name);
    const char *NetworkClientWorkgroup() const { return rec_.NetworkServer0ClientWorkgroup; }
    void NetworkClientWorkgroup(const char *name);
    MORVA_PREF_INT(NetworkControlFlag)
    MORVA_PREF_PAIR(int, NetworkTCPClientServerFlag, TCPClientServerFlag)
    MORVA_PREF_INT(NetworkTransferProtocolFlag)
    const char *SupportEmail() const { return rec_.SupportEmail; }
    void SupportEmail(const char *address);
    const char *SalesEmail() const { return rec_.SalesEmail; }
    void SalesEmail(const char *address);
    MORVA_PREF_INT(ScreenSaverDelay)
    MORVA_PREF_INT(ScreenSaverEffectsFlag)
    MORVA_PREF_INT(ClockMode)
    MORVA_PREF_INT(NumMeters)
    int TransportViewMode() const { return rec_.TransportViewMode; }
    void TransportViewMode(int mode) { rec_.TransportViewMode = mode; }
    MORVA_PREF_INT(TouchscreenLockMode)
    MORVA_PREF_INT(SyncFrames)
    MORVA_PREF_INT(DefaultFFOAOffset)
    MORVA_PREF_INT(FrameCalcMode)
    MORVA_PREF_INT(StartCount)
    MORVA_PREF_INT(SyncMarkTriggerAllTracksFlag)
    LogicalChannelMask SyncMarkTriggerTracksPref() const;
    // Leaves SyncMarkTriggerAllTracksFlag alone; a caller that changes both has to set both.
    void SyncMarkTriggerTracksPref(LogicalChannelMask mask);
    MORVA_PREF_INT(SyncMarkTriggerLevel)
    MORVA_PREF_INT(SyncMarkTriggerMode)
    MORVA_PREF_INT(DamselMode)

private:
    // The object's only state. Its padding counts as well: the constructor and Reset set it to 0,
    // so that records with equal settings can also match byte for byte.
    PrefsRecord rec_;
};

#undef MORVA_PREF_INT
#undef MORVA_PREF_PAIR
