// The MIDI machine control task: runs the machine-control and show-control
// commands the MIDI receiver queues, one at a time and in their order,
// against the installed MachineControlTarget (the controller). It answers
// nothing on the MIDI line; what it does shows on the transport and, with
// the sync debug switch on, in the debug log.
//
// The queue "MIDI::MachineControl" (512 messages) is the only thing it
// shares with the receiver. A message carries the command code in half[1],
// the data length in word[1] and the owned MIDIMachineControlPacket (or
// null) in word[2]. The pending and previous record-ready masks belong to
// this task alone.
#pragma once

#include <atomic>
#include <memory>

#include "model/ChannelMask.h"
#include "model/SampleNumber.h"
#include "remote/midi/MachineControlTarget.h"
#include "rtx/RTXTask.h"

class MIDIMachineControlPacket;
class RTXQueue;
struct RTXMessage;

class MIDIMachineControl : public RTXTask {
public:
    static constexpr unsigned long kQueueSize = 512;
    // The project bias: the timeline position of timecode 00:00:00:00.
    static constexpr long long kTimecodeZero = 1LL << 26;

    MIDIMachineControl();
    ~MIDIMachineControl() override;
    void Main() override;

    // The controller side, installed once at start-up (null: commands log
    // and do nothing).
    static void Target(MachineControlTarget *target);
    static MachineControlTarget *Target();

    RTXQueue *Queue() const { return queue.get(); }
    // Runs one queued command; the packet stays the caller's.
    int Process(unsigned char command, int length, MIDIMachineControlPacket *packet);
    // Takes every waiting command and runs it (the task's loop without the
    // wait; tests and the fuzz harness drain the queue with it).
    int ProcessWaiting();

    int Stop();
    int Play(int direction);
    int FastForward();
    int Rewind();
    int RecordStrobe();
    int RecordExit();
    int Reset() { return 0; }
    int Write(unsigned char name, int count, unsigned char *data);
    int Locate(int subCommand, unsigned char *data);
    int Move(int destination, int source);
    int SoundSet(const ClipSlots &slots);

    // The biased position of a five-byte MMC time at the sync timecode rate.
    static SampleNumber TimeToPosition(MachineControlTarget &target, const unsigned char *time);
    // The track mask of an MMC track bitmap of `count` bytes.
    static LogicalChannelMask TrackBitmap(const unsigned char *bytes, int count);
    // Reads an MSC cue list ("track.clip" pairs ended by 00 or a byte with
    // bit 7 set) into slots.
    static ClipSlots CueList(const unsigned char *bytes, int count);

    LogicalChannelMask PendingRecordReady() const { return pending; }

private:
    void RunMessage(const RTXMessage &message);
    int WriteFields(MIDIMachineControlPacket &packet, int length);
    int LocateCommand(MIDIMachineControlPacket &packet, int length);
    int MoveCommand(MIDIMachineControlPacket &packet, int length);
    int SoundCommand(MIDIMachineControlPacket &packet, int length);
    int TrackRecordReady(int count, const unsigned char *data);

    std::unique_ptr<RTXQueue> queue;
    // Both words all ones: no record-ready mask pending.
    LogicalChannelMask pending;
    LogicalChannelMask previous;
    static std::atomic<MachineControlTarget *> target;
};

// Null until the task is made.
extern MIDIMachineControl *theMIDIMachineControl;
