// The transport engine. The base class is the engine without audio
// hardware: it opens no audio files.
#pragma once

#include "model/ChannelMask.h"
#include "model/FileID.h"
#include "model/SampleNumber.h"

class AudioFile;
class FileMap;
class Region;

class RI8 {
public:
    virtual ~RI8() = default;
    // A new audio file object for an existing file, owned by the caller;
    // null when there is none (always, without hardware).
    virtual AudioFile *GetFile(FileID fid);
    // Makes the region's file a shared (library) file and notes the old and
    // new IDs in the map; nothing without hardware.
    virtual void ShareRegion(Region *region, FileMap *map);
    // The disk group of a track.
    virtual int Track2Group(int track) const;
    // The physical tracks of a disk group (of the 48 tracks).
    virtual PhysicalChannelMask GroupMask(int group) const;
    virtual int TracksPerDisk() const { return 24; }
    // With enable set, switches the file system's and the card's sample
    // size to the audio format's (2: 24-bit, else 16-bit) for the audio
    // files about to be read; with enable 0 back to the song's. Nothing
    // without hardware.
    virtual void SetFileParameters(int enable, int audioFormat) { (void)enable, (void)audioFormat; }

    // The last position of the timeline the engine can address (biased).
    // Until the sample rate is set it is the provisional 24-hour limit at
    // 48 kHz, one sample below the card's edit point.
    SampleNumber LastValidSample() const { return lastValidSample; }
    void LastValidSample(SampleNumber s) { lastValidSample = s; }
    static constexpr long long kProvisionalLastValidSample = 4147200000LL - 1;

protected:
    SampleNumber lastValidSample = kProvisionalLastValidSample;
};

// The engine object; null until the controller has made it.
extern RI8 *theRI8;
