// The host's optical drive as the CD player sees it: the drive's own audio
// playback controls. Each call returns 0 on success or -1 with errno set,
// like the device controls it stands for, so callers can take the error
// text of the failure.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

// Sub-channel audio status values reported by a drive.
enum CDAudioStatus : uint8_t {
    kCDAudioInvalid = 0x00,
    kCDAudioPlaying = 0x11,
    kCDAudioPaused = 0x12,
    kCDAudioCompleted = 0x13,
    kCDAudioError = 0x14,
    kCDAudioNoStatus = 0x15,
};

// Control-field bit that marks a data track.
constexpr uint8_t kCDDataTrack = 0x04;

struct CDTableOfContents {
    int firstTrack = 0;
    int lastTrack = 0;
    // Control field of each track, counted from the first track.
    std::vector<uint8_t> control;
};

struct CDPosition {
    uint8_t audioStatus = kCDAudioInvalid;
    uint8_t track = 0;
};

class CDDevice {
public:
    virtual ~CDDevice() = default;

    // Whether the device is an optical (CD) drive.
    virtual bool IsCDDrive() = 0;
    // 0 when a disc is in and readable; -1 with errno (ENOMEDIUM, EBUSY...).
    virtual int MediaStatus() = 0;
    virtual int Eject() = 0;
    virtual int Load() = 0;
    virtual int ReadTOC(CDTableOfContents *toc) = 0;
    virtual int PlayTracks(int startTrack, int startIndex, int endTrack, int endIndex) = 0;
    virtual int StopAudio() = 0;
    virtual int PauseAudio() = 0;
    virtual int ResumeAudio() = 0;
    virtual int ReadPosition(CDPosition *position) = 0;
    // Port 0 and port 1 volumes, 0 to 255.
    virtual int SetVolume(uint8_t left, uint8_t right) = 0;
    virtual int GetVolume(uint8_t *left, uint8_t *right) = 0;
};

// Opens the first optical drive of the host (/dev/sr0, /dev/sr1, ...), or
// null with errno set when there is none.
std::unique_ptr<CDDevice> OpenHostCDDevice();

}  // namespace platform
