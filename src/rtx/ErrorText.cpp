/*
 * Turns status codes into fixed texts and gathers communication errors into periodic debug
 * reports. Codes within the table index it directly, and a few codes above it and one platform
 * status go through a switch. The error timer counts each error as it arrives, and the first one
 * starts a window. When the window ends, the tick takes the counts, clears them and prints the
 * nonzero groups if reporting is on. Counts and the running flag are atomics, so errors may arrive
 * while a tick runs.
 */
#include "rtx/ErrorText.h"

#include "platform/Status.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"

namespace {
// Texts of codes 0 to 73; the import texts (54 to 64) and codes 68 and 71
// are exactly 16 characters, one LCD line.
constexpr const char *kTexts[] = {
    "No error",                                 // 0
    "Unknown error",                            // 1
    "Wrong op system",                          // 2
    "No memory",                                // 3
    "Low memory",                               // 4
    "Data is corrupted",                        // 5
    "SYSTEM load error",                        // 6
    "PROJECT load error",                       // 7
    "Sample rate mismatch",                     // 8
    "Audio format mismatch",                    // 9
    "Disk in wrong ID slot",                    // 10
    "Project counts don't match across disks",  // 11
    "SCSI error",                               // 12
    "No SCSI device",                           // 13
    "SCSI Check Condition",                     // 14
    "SCSI device busy",                         // 15
    "No volume",                                // 16
    "Write protected",                          // 17
    "File read error",                          // 18
    "File write error",                         // 19
    "Floppy changed",                           // 20
    "File open error",                          // 21
    "Sector size",                              // 22
    "File not found",                           // 23
    "Directory not found",                      // 24
    "Too many files",                           // 25
    "Too many directories",                     // 26
    "End of file",                              // 27
    "Invalid cluster",                          // 28
    "Format error",                             // 29
    "Verify error",                             // 30
    "Invalid boot",                             // 31
    "User cancelled",                           // 32
    "Disk full",                                // 33
    "Duplicate filename",                       // 34
    "Directory not empty",                      // 35
    "Invalid FAT",                              // 36
    "Invalid partition",                        // 37
    "ROVAZUriz timeout",                        // 38
    "Duplicate ROVAZUriz ID",                   // 39
    "Different sys versions",                   // 40
    "MVLink slave not active",                  // 41
    "Unknown MVLink command",                   // 42
    "MVLink command failed",                    // 43
    "No Mvlink slaves found",                   // 44
    "Wrong state",                              // 45
    "Can't execute command",                    // 46
    "Command timed out",                        // 47
    "Can't send data",                          // 48
    "Can't receive data",                       // 49
    "Host too slow",                            // 50
    "Not an audio volume",                      // 51
    "Not an audio volume",                      // 52
    "Not an audio volume",                      // 53
    "Not a wave file ",                         // 54
    " Bad header len ",                         // 55
    " No audio data  ",                         // 56
    " Not PCM audio  ",                         // 57
    "Excess channels ",                         // 58
    " Bad time stamp ",                         // 59
    "Bad sample rate ",                         // 60
    " Bad bit depth  ",                         // 61
    "Bad track range ",                         // 62
    " Track is taken ",                         // 63
    " Audio overlaps ",                         // 64
    "Waiting for tape/disk",                    // 65
    "FTP error",                                // 66
    "FTP connection",                           // 67
    "FTP DataTransfer",                         // 68
    "FTP Timed Out",                            // 69
    "Data Timed Out",                           // 70
    "Destination Full",                         // 71
    "audio files not written to disk",          // 72
    "Zero-length region",                       // 73
};
constexpr int kCount = int(sizeof kTexts / sizeof kTexts[0]);
// Checks only the number of texts, not their order: a new code needs its text at the index equal
// to its value, or later codes show the wrong text.
static_assert(kCount == err::kErrorCodeCount);
}  // namespace

const char *ErrorText(int code)
{
    // The lower bound matters because a negative status would index before the table. Code 73 is
    // the last one served here.
    if (code >= 0 && code < kCount)
        return kTexts[code];
    switch (code) {
    case err::PlaybackTooSlow: return "Playback too slow";
    case err::RecordingTooSlow: return "Recording too slow";
    case err::DiskReadsTooSlow: return "Disk reads too slow";
    case err::DiskWritesTooSlow: return "Disk writes too slow";
    // The one platform status with its own text; others outside the table, and codes such as 400
    // or 4096, get the default.
    case B_PERMISSION_DENIED: return "Permission Denied";
    default: return "Unknown error code";
    }
}

void PrintError(int code, const char *context)
{
    // Success prints nothing, so a caller can pass on a status without testing it first.
    if (code == 0)
        return;
    RTXDebug::Printf("%s: %s\n", context ? context : "ERROR", ErrorText(code));
}

// A plain range test, so these codes must stay contiguous: 70 and 71 count as FTP failures, 72
// does not.
bool IsFTPError(int code) { return code >= err::FTPError && code <= err::DestinationFull; }

// The label is copied into a string, so the caller's buffer need not outlive the timer.
ErrorTimer::ErrorTimer(int r, const char *l) : RTXTimer(0, 0), report(r), label(l ? l : "ERR") {}

// Unscheduled here because the counts and label that the tick uses are destroyed before the base
// class destructor runs.
ErrorTimer::~ErrorTimer() { Unschedule(); }

void ErrorTimer::Error(int kind)
{
    // Keeps the index inside the array: kind 7 or -1 is counted under Unknown, 6.
    if (kind < 0 || kind >= kKinds)
        kind = Unknown;
    // Counted before the flag is tested, so an error that finds a window open is already in the
    // counts when that window's tick clears the flag and collects them.
    counts[kind].fetch_add(1);
    // The exchange lets just one of several simultaneous callers see 0 and start the window.
    if (!running.exchange(1))
        Start(kWindowTicks);
}

// Unlike counting, a kind out of range reads as 0 here and is not mapped to Unknown.
int ErrorTimer::Count(int kind) const { return kind >= 0 && kind < kKinds ? counts[kind].load() : 0; }

void ErrorTimer::Tick()
{
    // Cleared before the counts are taken. In the reverse order, an error arriving between the two
    // steps would find the window still open and wait uncounted until a later error started
    // another.
    running = 0;
    // Take the counts and clear them in one step: an error counted while
    // the report is printed goes into the next window.
    int c[kKinds];
    for (int k = 0; k < kKinds; ++k)
        c[k] = counts[k].exchange(0);
    // Tested after the counts are cleared, so switching reporting on later does not print errors
    // from earlier windows.
    if (!report)
        return;
    const char *l = label.c_str();
    // A pair is printed when either count is nonzero. Counts are in hexadecimal: 26 slow tasks
    // show as 001a.
    if (c[SlowISR] || c[SlowTask])
        RTXDebug::Printf("%s: SlowISR=%04x SlowTask=%04x\n", l, unsigned(c[SlowISR]), unsigned(c[SlowTask]));
    if (c[Parity] || c[Framing])
        RTXDebug::Printf("%s: Parity=%04x Framing=%04x\n", l, unsigned(c[Parity]), unsigned(c[Framing]));
    if (c[Checksum] || c[Protocol])
        RTXDebug::Printf("%s: Checksum=%04x Protocol=%04x\n", l, unsigned(c[Checksum]), unsigned(c[Protocol]));
    if (c[Unknown])
        RTXDebug::Printf("%s: Unknown=%04x\n", l, unsigned(c[Unknown]));
}
