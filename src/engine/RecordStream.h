// The record stream of one physical track: it turns the clusters the cards
// record on the track into audio files and regions. The engine owns 48. The
// recording itself comes with the engine's record path; here are the
// stream's track, its open-file state and the punch samples the cards report.
#pragma once

#include <memory>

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

private:
    int track = 0;
    FileID fid;
    unsigned char prevDisk = 0;
    std::unique_ptr<AudioFile> recFile;
    SampleNumber punchInSample = SampleNumber(0);
    SampleNumber punchOutSample = SampleNumber(0);
};
