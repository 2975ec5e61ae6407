// What the archiver's check of a sound file for import found: its sample
// rate, its bits per sample, its channel count and its start sample (the
// broadcast-wave time reference, in samples since midnight; 0 when the file
// carries none). The controller places an imported file from it; the
// archiver fills it.
#pragma once

#include <cstdint>

class CImportFileData {
public:
    long SampleRate() const { return sampleRate; }
    void SampleRate(long rate) { sampleRate = rate; }
    int BitsPerSample() const { return bitsPerSample; }
    void BitsPerSample(int bits) { bitsPerSample = bits; }
    int Channels() const { return channels; }
    void Channels(int count) { channels = count; }
    // Samples from midnight; the recorder's bias is added by whoever places
    // the file.
    uint64_t StartSample() const { return startSample; }
    void StartSample(uint64_t sample) { startSample = sample; }

private:
    long sampleRate = 0;
    int bitsPerSample = 0;
    int channels = 0;
    uint64_t startSample = 0;
};
