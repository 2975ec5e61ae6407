// The CD player: plays an audio CD in the host's optical drive through the
// drive's own audio playback. Exists once (`theCD_Player`), made at
// start-up. Results are 0 for success, -1 for failure, or the device-state
// value that blocks access to the drive.
#pragma once

#include <functional>
#include <memory>

#include "settings/MorvaGlobals.h"

namespace platform {
class CDDevice;
}

// Device-state words written by the background task manager from the device
// daemon's media and door messages; the CD player reads them.
extern volatile long B_DEV_status;

class CD_Player {
public:
    // Device-state values that leave the drive accessible.
    static constexpr long kNoMedia = static_cast<int32_t>(0x8000A003);
    static constexpr long kNotReady = static_cast<int32_t>(0x8000A00C);
    static constexpr long kMediaChanged = static_cast<int32_t>(0x8000A00D);
    static constexpr long kDoorOpen = static_cast<int32_t>(0x8000A012);
    static constexpr int kErrorLength = 80;

    CD_Player();
    ~CD_Player();
    CD_Player(const CD_Player &) = delete;
    CD_Player &operator=(const CD_Player &) = delete;

    int Init();
    void Exit();

    long AccessBlocked() const;
    bool DoorOpen() const;
    bool DoorClosed() const;
    int GetMediaStatus();
    int GetTracks(int *first, int *last);

    int Play(int first, int last);
    int Play(int track) { return Play(track, track); }
    int PlayRange(int first, int last) { return Play(first, last); }
    int PlayFrom(int track);
    int Pause();
    int Resume();
    int Stop();
    int CurrentTrack();
    bool IsPaused();
    bool HasCompleted();
    int IsAudio(int track);
    int CheckMediaPresent();

    int GetVolume(int *left, int *right);
    int SetVolume(int left, int right);
    int Mute();
    int UnMute();
    bool IsMuted() const { return muted; }

    int Eject();
    int Close();

    void GetLastError(char *buffer, int length);
    void TraceError();

    // Where Init finds its drive: the host's first optical drive unless a
    // source was set (the simulated drive in tests and on a simulated unit).
    using DeviceSource = std::function<std::shared_ptr<platform::CDDevice>()>;
    static void SetDeviceSource(DeviceSource source);

private:
    bool ReadPosition(unsigned *status, unsigned *track);

    std::shared_ptr<platform::CDDevice> device;
    bool initialised = false;
    long accessStatus = 0;
    bool muted = false;
    char lastError[kErrorLength + 1] = {};
    int savedLeft = 0;
    int savedRight = 0;
};

extern CD_Player *theCD_Player;
