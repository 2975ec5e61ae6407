// The floppy volume's buffer for one track of sectors. No operation of the
// system loads a track into it or marks its sectors, so Update has nothing
// to write and answers err::Failed, which the floppy volume passes on.
#pragma once

#include <memory>

#include "filelib/DirtyMask.h"
#include "rtx/ErrorCodes.h"

class FileVolume;

class TrackBuffer {
public:
    explicit TrackBuffer(FileVolume *volume);
    bool IsDirty() const { return mask.IsDirty(); }
    err::Code Update() { return err::Failed; }
    int SectorsPerTrack() const { return sectorsPerTrack; }

private:
    // No operation loads a track yet: the position fields stay as made.
    [[maybe_unused]] FileVolume *volume;
    DirtyMask mask;
    int sectorsPerTrack = 1;
    [[maybe_unused]] int track = -1;
    [[maybe_unused]] int head = -1;
    [[maybe_unused]] int third = 0;
    std::unique_ptr<unsigned char[]> buffer;
};
