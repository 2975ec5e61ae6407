// The record stream of one physical track: it turns the clusters the cards
// record on the track into audio files and regions. The engine owns 48. The
// recording itself comes with the engine's record path; here are the
// stream's track, its open-file state and the punch samples the cards report.
#pragma once

#include <memory>

#include "engine/Playlist.h"
#include "model/FileID.h"
#include "model/SampleNumber.h"

class AudioFile;

class RecordStream {
public:
    RecordStream();
    ~RecordStream();
    RecordStream(const RecordStream &) = delete;
    RecordStream &operator=(const RecordStream &) = delete;

    void Track(int track) { this->track = track; }
    int Track() const { return track; }
    void PrevDisk(unsigned char disk) { prevDisk = disk; }
    // Whether a file is being recorded.
    bool IsOpen() const { return recFile != nullptr; }
    // Punch samples reported by the cards for the current region (0: none).
    void PunchInSample(SampleNumber sample) { punchInSample = sample; }
    void PunchOutSample(SampleNumber sample) { punchOutSample = sample; }
    SampleNumber PunchInSample() const { return punchInSample; }
    SampleNumber PunchOutSample() const { return punchOutSample; }
    // Takes one recorded entry of the cards. Until the record path builds
    // files from them, the stream keeps the last entry and their count. 0.
    int RecClust(const Playlist *entry);
    const Playlist &LastEntry() const { return lastEntry; }
    int EntryCount() const { return entryCount; }

private:
    int track = 0;
    FileID fid;
    unsigned char prevDisk = 0;
    std::unique_ptr<AudioFile> recFile;
    SampleNumber punchInSample = SampleNumber(0);
    SampleNumber punchOutSample = SampleNumber(0);
    Playlist lastEntry;
    int entryCount = 0;
};
