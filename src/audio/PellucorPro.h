// The Pro card kind: a register-level card driven by its own device requests
// on card 0, with no firmware to load:
//   16 read a register, 17 write one, 18 and 19 receive and send audio,
//   32 wait for the audio interrupt, 33 configure.
// Register 2 is the transport (write 3 to run, 0 to stop; read: the
// counter); registers 3, 4 and 5 give the sync time word and the sample's
// low and high words. The transport and chip operations the card has no use
// for succeed without effect.
#pragma once

#include "audio/Tovel.h"

class PellucorPro : public Tovel {
public:
    static constexpr int kTransportRegister = 2, kRun = 3, kStop = 0;
    static constexpr int kSyncTimeRegister = 3, kSyncLowRegister = 4, kSyncHighRegister = 5;

    // The host buffers are the driver's defaults: two of 64 samples (set
    // again here, as another kind of driver may have changed them).
    static constexpr int kAudioBufferSize = 64, kAudioBufferCount = 2;
    PellucorPro()
    {
        modelCode = Pro;
        tovelAudioBufferSize = kAudioBufferSize;
        tovelAudioBufferCount = kAudioBufferCount;
    }
    // err::Failed without a card; nothing to load otherwise.
    err::Code Initialize(int) override { return tovelCount > 0 ? err::NoError : err::Failed; }
    err::Code Shutdown() override { return Tovel::Shutdown(); }
    err::Code ReadPellucorPro(int reg, int *value) override;
    err::Code WritePellucorPro(int reg, int value) override;
    err::Code ConfigPellucorPro(unsigned long *block) override;
    err::Code WaitForAudioInterrupt(uint32_t *record) override;
    err::Code ReadPathCounts(PathCounts *counts) override { return ReadPathCountsOf(ProPathStatus, counts); }
    err::Code SendAudio(const unsigned char *data, int count, int arg) override;
    err::Code ReceiveAudio(unsigned char *data, int count, int arg) override;
    err::Code Go(unsigned long goWord) override;
    err::Code Pause(SampleNumber sample) override;
    err::Code ReadCounter(unsigned long *counter) override;
    err::Code GetSyncTime(unsigned long *word, SampleNumber *sample) override;
    err::Code SetPlaybackTracks(int count, int liveRecord, PhysicalChannelMask tracks) override;
    err::Code ReadOlfin(int reg, int *value, int card, int useCachedStatus) override;
};
