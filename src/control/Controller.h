// The controller task: the transport, the edits and the project operations
// run on it. It idles until those are built on it. It owns the live
// preference record.
#pragma once

#include <atomic>
#include <memory>

#include "model/ChannelMask.h"
#include "model/SampleNumber.h"
#include "rtx/RTXTask.h"

class Prefs;
class SampleCounter;
class Song;

class Controller : public RTXTask {
public:
    Controller();
    ~Controller() override;
    void Main() override;

    // The live preference record.
    ::Prefs *Prefs() const { return prefs_.get(); }
    // Scroll count of the project display.
    void ScrollProjectLEDCount(int count) { scrollProjectLEDCount_ = count; }
    int ScrollProjectLEDCount() const { return scrollProjectLEDCount_; }

    // The live song (null until one is made).
    ::Song *Song() const { return song; }
    // Number and type of the locate point the transport last located to;
    // 0 and 0 when none.
    int LastLocateID() const { return lastLocateID; }
    int LastLocateType() const { return lastLocateType; }

    // The logical tracks backed by storage (all 48 until the storage side
    // says otherwise).
    LogicalChannelMask ValidTracks() const { return validTracks; }
    void ValidTracks(LogicalChannelMask m) { validTracks = m; }
    // Hardware channels one track takes at a rate (0: the song's rate, or
    // 48000 without a song): the card's interleave factor, 1 without one.
    int PhysicalTracksPerLogicalTrack(int sampleRate) const;
    // With k channels per track: logical track i is physical tracks i*k to
    // i*k + k - 1; a logical track is set when all its channels are.
    PhysicalChannelMask Logical2PhysicalMask(LogicalChannelMask m) const;
    LogicalChannelMask Physical2LogicalMask(PhysicalChannelMask m) const;

    // The synchroniser's lock status, reported on every heartbeat.
    void AsyncLockFlag(int locked);
    int LockStatus() const { return lockStatus.load(std::memory_order_relaxed); }
    // Position (biased) and direction (1 forward, 0 reverse).
    void CurSample(SampleNumber sample);
    SampleNumber CurSample() const;
    void Direction(int forward) { direction.store(forward, std::memory_order_relaxed); }
    int Direction() const { return direction.load(std::memory_order_relaxed); }
    // Settings the engine reads: the song's rate (48000 without a song).
    unsigned long SampleRate() const;
    SampleCounter *Counter() const { return counter; }

protected:
    ::Song *song = nullptr;
    SampleCounter *counter = nullptr;
    std::atomic<long long> curSample{0};
    std::atomic<int> direction{1};
    std::atomic<int> lockStatus{0};
    int lastLocateID = 0;
    int lastLocateType = 0;
    LogicalChannelMask validTracks = LogicalChannelMask::AllTracks();

private:
    std::unique_ptr<::Prefs> prefs_;
    int scrollProjectLEDCount_ = 0;
};

// Null until the task is made.
extern Controller *theController;
