// A simulated optical drive for the CD player: a disc with a table of
// contents, the tray door, the drive's audio playback state and its two
// port volumes. Tests drive it (put a disc in, finish a play, make a control
// fail) and read back what the player sent.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/CDDevice.h"

namespace sim {

class SimCDDrive final : public platform::CDDevice {
public:
    SimCDDrive();

    // Test side.
    // Inserts a disc with the given tracks (first track number, one control
    // field per track; kCDDataTrack marks a data track) and closes the door.
    void InsertDisc(int firstTrack, const std::vector<uint8_t> &control);
    void RemoveDisc();
    void SetDoorOpen(bool open);
    bool DoorOpen() const;
    // The play reaches its end (the status reads "completed").
    void FinishPlay();
    // Makes every control fail with the given errno (0 ends the fault).
    void FailWith(int err);
    int EjectCount() const;
    int LoadCount() const;
    int PlayCount() const;
    // The range of the last play command.
    void LastPlay(int *startTrack, int *startIndex, int *endTrack, int *endIndex) const;
    uint8_t LeftVolume() const;
    uint8_t RightVolume() const;
    uint8_t AudioStatus() const;

    // Device side.
    bool IsCDDrive() override { return true; }
    int MediaStatus() override;
    int Eject() override;
    int Load() override;
    int ReadTOC(platform::CDTableOfContents *toc) override;
    int PlayTracks(int startTrack, int startIndex, int endTrack, int endIndex) override;
    int StopAudio() override;
    int PauseAudio() override;
    int ResumeAudio() override;
    int ReadPosition(platform::CDPosition *position) override;
    int SetVolume(uint8_t left, uint8_t right) override;
    int GetVolume(uint8_t *left, uint8_t *right) override;

private:
    bool Fails();     // with mutex_ held
    bool Readable();  // with mutex_ held

    mutable std::mutex mutex_;
    bool discIn_ = false;
    bool doorOpen_ = false;
    int firstTrack_ = 0;
    std::vector<uint8_t> control_;
    uint8_t status_ = platform::kCDAudioNoStatus;
    int track_ = 0;
    int playStart_[2] = {0, 0};
    int playEnd_[2] = {0, 0};
    uint8_t left_ = 255;
    uint8_t right_ = 255;
    int failErrno_ = 0;
    int ejects_ = 0;
    int loads_ = 0;
    int plays_ = 0;
};

}  // namespace sim
