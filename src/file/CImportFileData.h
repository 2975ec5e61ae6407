// An audio file queued for import on one track of the archiver's import
// lists, and the scratch record in which the archiver's file check reports
// what it found (sample rate, bits per sample, channel count and the
// broadcast-wave time reference).
//
// The name is an array the list's owner allocates (a copy) and frees when
// it takes the record off its list; the record neither copies nor frees it.
// The channel count and the time reference stay here until the archiver's
// wave-header record carries them.
#pragma once

#include <cstdint>

#include "model/SampleNumber.h"
#include "util/CDList.h"

class CImportFileData : public CDListNode {
public:
    CImportFileData() = default;
    CImportFileData(char *fileName, int startTrack, int endTrack, SampleNumber startSample, SampleNumber endSample,
                    int sampleRate, int bitsPerSample, int targetSampleRate, int targetBitsPerSample,
                    unsigned long dataLength)
        : fileName(fileName), startTrack(startTrack), endTrack(endTrack), startSample(startSample),
          endSample(endSample), sampleRate(sampleRate), bitsPerSample(bitsPerSample),
          targetSampleRate(targetSampleRate), targetBitsPerSample(targetBitsPerSample), dataLength(uint32_t(dataLength))
    {}
    ~CImportFileData() override = default;

    char *FileName() const { return fileName; }
    int StartTrack() const { return startTrack; }
    int EndTrack() const { return endTrack; }
    // Timeline positions of the file's first and last sample.
    SampleNumber StartSample() const { return startSample; }
    void StartSample(SampleNumber sample) { startSample = sample; }
    SampleNumber EndSample() const { return endSample; }
    void EndSample(SampleNumber sample) { endSample = sample; }
    int SampleRate() const { return sampleRate; }
    void SampleRate(int rate) { sampleRate = rate; }
    int BitsPerSample() const { return bitsPerSample; }
    void BitsPerSample(int bits) { bitsPerSample = bits; }
    int TargetSampleRate() const { return targetSampleRate; }
    void TargetSampleRate(int rate) { targetSampleRate = rate; }
    int TargetBitsPerSample() const { return targetBitsPerSample; }
    void TargetBitsPerSample(int bits) { targetBitsPerSample = bits; }
    unsigned long DataLength() const { return dataLength; }
    void DataLength(int length) { dataLength = uint32_t(length); }

    int Channels() const { return channels; }
    void Channels(int count) { channels = count; }
    // The broadcast-wave time reference: samples from midnight (the
    // recorder's bias is added by whoever places the file); 0 without one.
    uint64_t TimeReference() const { return timeReference; }
    void TimeReference(uint64_t sample) { timeReference = sample; }

private:
    char *fileName = nullptr;
    int startTrack = 0;
    int endTrack = 0;
    SampleNumber startSample{0};
    SampleNumber endSample{0};
    int sampleRate = 0;
    int bitsPerSample = 0;
    int targetSampleRate = 0;
    int targetBitsPerSample = 0;
    uint32_t dataLength = 0;
    int channels = 0;
    uint64_t timeReference = 0;
};
