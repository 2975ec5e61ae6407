// The program-wide status codes: 0 is success, every other value names one
// failure. The text of each code is in ErrorText.cpp, in the same order; a
// static_assert there ties the table's size to kErrorCodeCount.
//
// The enumeration is unscoped inside its namespace so that a code converts
// to a plain int where a status is stored or passed on: `return err::DiskFull;`.
// It is [[nodiscard]]: a function that returns err::Code cannot have its
// status dropped without the compiler saying so (warnings are errors).
//
// Statuses of the operating-system layer travel in the same int (a host
// folder that is missing, a name refused by the host). They keep the
// platform's numeric values because stored results and callers compare
// against them; the enumerators below name them so that no code outside the
// platform stand-ins spells the platform's own constants.
#pragma once

#include "platform/Status.h"

namespace err {
enum [[nodiscard]] Code : int{
    NoError = 0,
    UnknownError = 1,
    WrongOpSystem = 2,
    NoMemory = 3,
    LowMemory = 4,
    DataCorrupted = 5,
    SystemLoadError = 6,
    ProjectLoadError = 7,
    SampleRateMismatch = 8,
    AudioFormatMismatch = 9,
    DiskInWrongIDSlot = 10,
    ProjectCountsDiffer = 11,
    SCSIError = 12,
    NoSCSIDevice = 13,
    SCSICheckCondition = 14,
    SCSIDeviceBusy = 15,
    NoVolume = 16,
    WriteProtected = 17,
    FileReadError = 18,
    FileWriteError = 19,
    FloppyChanged = 20,
    FileOpenError = 21,
    SectorSize = 22,
    FileNotFound = 23,
    DirectoryNotFound = 24,
    TooManyFiles = 25,
    TooManyDirectories = 26,
    EndOfFile = 27,
    InvalidCluster = 28,
    FormatError = 29,
    VerifyError = 30,
    InvalidBoot = 31,
    UserCancelled = 32,
    DiskFull = 33,
    DuplicateFilename = 34,
    DirectoryNotEmpty = 35,
    InvalidFAT = 36,
    InvalidPartition = 37,
    RemoteTimeout = 38,
    DuplicateRemoteID = 39,
    DifferentSysVersions = 40,
    LinkSlaveNotActive = 41,
    UnknownLinkCommand = 42,
    LinkCommandFailed = 43,
    NoLinkSlavesFound = 44,
    WrongState = 45,
    CantExecuteCommand = 46,
    CommandTimedOut = 47,
    CantSendData = 48,
    CantReceiveData = 49,
    HostTooSlow = 50,
    NotAnAudioVolume = 51,
    NotAnAudioVolume2 = 52,
    NotAnAudioVolume3 = 53,
    NotAWaveFile = 54,
    BadHeaderLen = 55,
    NoAudioData = 56,
    NotPCMAudio = 57,
    ExcessChannels = 58,
    BadTimeStamp = 59,
    BadSampleRate = 60,
    BadBitDepth = 61,
    BadTrackRange = 62,
    TrackIsTaken = 63,
    AudioOverlaps = 64,
    WaitingForTapeOrDisk = 65,
    FTPError = 66,
    FTPConnection = 67,
    FTPDataTransfer = 68,
    FTPTimedOut = 69,
    DataTimedOut = 70,
    DestinationFull = 71,
    AudioFilesNotWritten = 72,
    ZeroLengthRegion = 73,

    // A command the controller refuses in its present state (nothing armed
    // to record, a sample rate the disks cannot play at, a punch range too
    // short, an empty clipboard): the value of UnknownError and its text,
    // which callers and peers compare against.
    CommandRefused = UnknownError,

    // A failure without a code of its own (the platform's general error).
    Failed = B_ERROR,
    // Operating-system statuses, with the platform's values.
    IOError = B_IO_ERROR,
    PermissionDenied = B_PERMISSION_DENIED,
    BadValue = B_BAD_VALUE,
    BadData = B_BAD_DATA,
    FileExists = B_FILE_EXISTS,
    EntryNotFound = B_ENTRY_NOT_FOUND,
    NameTooLong = B_NAME_TOO_LONG,
    NoMoreFDs = B_NO_MORE_FDS,
};
constexpr int kErrorCodeCount = 74;

// A status that arrives as a plain int (a device's reply, a platform call,
// a layer whose functions still return int) taken as a code, unchanged.
constexpr Code ToCode(int status) { return static_cast<Code>(status); }
// A value that is already a code needs no wrapping: the wrap is refused at
// compile time, so a layer whose functions now return Code shows every
// wrap left around its calls.
Code ToCode(Code status) = delete;

// Codes above the table: the card's too-slow reports.
constexpr int PlaybackTooSlow = 128;
constexpr int RecordingTooSlow = 160;
constexpr int DiskReadsTooSlow = 192;
constexpr int DiskWritesTooSlow = 224;
// DSP card bring-up: a firmware image with a wrong header or size, or a
// failed configuration or download (400); the interface chip image empty,
// incomplete or not loaded (444); the card reported an error while
// programming the interface chip (445).
constexpr int BadDSPImage = 400;
constexpr int OlfinNotLoaded = 444;
constexpr int OlfinNotProgrammed = 445;
// A device that cannot do a request itself (the caller falls back).
constexpr Code NotSupported = Code(4096);
}  // namespace err
