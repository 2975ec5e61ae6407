// The eleven kinds of sync reference, and the set of one master of each
// that the synchroniser keeps for its whole life (selecting a sync source
// only switches which master is asked).
//
// A kind decides how the audio clock follows its reference (which chip
// selection it calls, what happens to the clock when it is left), how its
// lock and validity are judged, and what a nudge does. The digital interface
// kinds also keep their interface settings, because the interface is
// re-programmed with them whenever it is selected or the rate changes.
// Everything a kind does not override is the base's (SyncMaster.h).
//
// Lock, by kind: internal, video, word clock, TDIF, ADAT and MADI are locked
// when the chip's PLL is and the watchdog is quiet; SMPTE and MIDI time code
// lock by the chase (MIDI time code reads unlocked for the first second of
// each chase so the slow lock settles before a latch); AES and multi-channel
// AES ask the receiver of their input; the multi-unit link is always locked.
//
// Threads: the controller task only, as the base.
#pragma once

#include <memory>

#include "audio/AdatParameters.h"
#include "sync/SyncMaster.h"

// Sync-source codes 0 and 8, and every code not listed in SyncMasterSet.
class SyncMasterInternal : public SyncMaster {
public:
    using SyncMaster::SyncMaster;
    void StartSyncing() override;
    unsigned long NudgeSync(int offset) override;
};

// Code 1: the clock locks to longitudinal timecode as soon as the master is
// selected, and returns to the oscillator when the synchroniser waits.
class SyncMasterSMPTE : public SyncMaster {
public:
    using SyncMaster::SyncMaster;
    void StartSyncing() override;
    void StartDefaultSync() override;
    void StartChasing() override;
    void StopChasing() override { StopSyncing(); }
    void ResetConsecutiveFramesCount() override;
    int ConsecutiveFramesCount() override;
    bool ConsecutiveFrameErrors() override;
};

// Code 2.
class SyncMasterMTC : public SyncMaster {
public:
    // How long after each start of chasing the PLL reads unlocked (µs).
    static constexpr long long kSettleMicros = 999999;
    using SyncMaster::SyncMaster;
    void StartSyncing() override;
    void StopSyncing() override;
    unsigned long NudgeSync(int offset) override;
    void StartDefaultSync() override;
    void StartChasing() override;
    void StopChasing() override { StopSyncing(); }
    int GetPLLStatus() override;
    void ResetConsecutiveFramesCount() override;
    int ConsecutiveFramesCount() override;
    bool ConsecutiveFrameErrors() override;

    long long chaseStartTime = 0;  // system time (µs) of the last start of chasing; 0 none
};

// Code 3.
class SyncMasterVideoV : public SyncMaster {
public:
    using SyncMaster::SyncMaster;
    void StartSyncing() override;
    void SetClockFreq(unsigned long hz, int mode) override;
    unsigned long NudgeSync(int offset) override;
    // Takes effect at the next start, clock change or nudge.
    void SetVideoRate(int rate) { videoRate = rate; }

    int videoRate = 0;
    int videoVariSpeed = 1;  // the chip may varispeed against video
};

// Code 4.
class SyncMasterWordClock : public SyncMaster {
public:
    using SyncMaster::SyncMaster;
    void StartSyncing() override;
    void StopSyncing() override;
    void NotLocked() override;
    void JustLocked() override;
    void SetClockFreq(unsigned long hz, int mode) override;
    unsigned long NudgeSync(int offset) override;
    // The I/O rate on hardware that runs 96 kHz, else the sample rate.
    unsigned long WordClockRate() const;

    int wordClockVariSpeed = 1;  // the chip may varispeed against word clock
};

// Code 5: the two-channel AES/EBU or S/PDIF input.
class SyncMasterAES : public SyncMaster {
public:
    using SyncMaster::SyncMaster;
    void StartSyncing() override;
    void StopSyncing() override;
    void SetClockFreq(unsigned long, int) override {}
    bool SyncRefIsValid() override;
    bool SyncFormatIsValid() override { return true; }
    int GetPLLStatus() override;
    // 1 S/PDIF, 0 AES/EBU.
    void SetDigitalFormat(int format);
    void SetSampleRate(unsigned long);

    int digitalFormat = 0;
};

// Code 6.
class SyncMasterADAT : public SyncMaster {
public:
    using SyncMaster::SyncMaster;
    void StartSyncing() override;
    void StopSyncing() override;
    void SetClockFreq(unsigned long, int) override {}
    // Copies both sets (a null set leaves its copy) and configures the chip.
    void SetParameters(const AdatParameters *params, const AdatParameters *params48);
    void SetSampleRate(unsigned long) {}

    AdatParameters adatParams, adatParams48;  // factory defaults until set
};

// Code 7: the multi-unit link's clock.
class SyncMasterRovazUriz : public SyncMaster {
public:
    using SyncMaster::SyncMaster;
    void StartSyncing() override;
    void SetClockFreq(unsigned long, int) override {}
    int GetPLLStatus() override;
    int WatchdogActive() override { return 0; }
    // Only while the link master is selected.
    void SetSampleRate(unsigned long rate);
};

// Code 9: one pair of the multi-channel AES inputs.
class SyncMasterAESMulti : public SyncMaster {
public:
    using SyncMaster::SyncMaster;
    void StartSyncing() override;
    void StopSyncing() override;
    void SetClockFreq(unsigned long, int) override {}
    bool SyncRefIsValid() override;
    int GetPLLStatus() override;
    void StatusChannelPair(int pair) { statusChannelPair = pair; }
    // A pair whose upper channel the chip does not have (at most 24)
    // becomes pair 0.
    void SyncChannelPair(int pair);
    void Emphasis(int emphasis);
    void SetSampleRate(unsigned long);

    int emphasis = 0;
    int statusChannelPair = 0;
    int syncChannelPair = 0;
};

// Codes 10 and 11.
class SyncMasterTDIF : public SyncMaster {
public:
    using SyncMaster::SyncMaster;
    void StartSyncing() override;
    void StopSyncing() override;
    void NotLocked() override;
    void JustLocked() override;
    void SetClockFreq(unsigned long, int) override {}
    bool SyncRefIsValid() override { return true; }
    // Each pair: below and at 48 kHz; each re-configures the chip.
    void SamplePoint(int point, int point48);
    void TrackGroup(int group, int group48);
    void RephaseFlag(int on, int on48);
    // Takes effect at the next start.
    void SetClockSource(int source) { clockSource = source; }
    void Emphasis(int emphasis);
    void SetSampleRate(unsigned long);

    int emphasis = 0;
    int samplePoint = 0, samplePoint48 = 0;
    int trackGroup = 1, trackGroup48 = 1;
    int rephaseFlag = 0, rephaseFlag48 = 0;
    int clockSource = 0;

private:
    void Configure();
};

// Code 12.
class SyncMasterMADI : public SyncMaster {
public:
    using SyncMaster::SyncMaster;
    void StartSyncing() override;
    void StopSyncing() override;
    void SetClockFreq(unsigned long, int) override {}
    bool SyncRefIsValid() override { return true; }
    // Passed to the card, not kept.
    void SetMADIOpticalIO(int on);
    // 0 none, 1 two-way, above 1 four-way.
    void SetMADIInterlaceChannels(int channels);
    void SetMADILegacy96kHzFlag(int on);
    void UserStatusChannel(int channel);
    void Emphasis(int emphasis);
    void SetSampleRate(unsigned long);

    int emphasis = 0;
    int userStatusChannel = 0;
    int legacy96kHzFlag = 0;
    int interlaceChannels = 0;
};

// One master of each kind, made with the synchroniser and kept for its
// life. The nudging kinds are marked, and the digital kinds take their first
// interface settings from the synchroniser's digital I/O settings (stored
// only: the interface is programmed when the kind is selected).
class SyncMasterSet {
public:
    explicit SyncMasterSet(const Synchronize &settings);
    // The master of a sync-source code (internal for 0, 8 and any code not
    // listed).
    SyncMaster &ForSource(int code);

    SyncMasterInternal internal;
    SyncMasterSMPTE smpte;
    SyncMasterMTC mtc;
    SyncMasterVideoV video;
    SyncMasterWordClock wordClock;
    SyncMasterAES aes;
    SyncMasterADAT adat;
    SyncMasterRovazUriz link;
    SyncMasterAESMulti aesMulti;
    SyncMasterTDIF tdif;
    SyncMasterMADI madi;
};
