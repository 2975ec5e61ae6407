// Bytes off the MIDI input: every byte through the receiver's parser, so
// quarter frames go through the assembly and the frame judgement and System
// Exclusive messages through the machine-control recogniser (switched on);
// the harness then runs the queued commands against a target that answers
// everything, so each packet is read and released.
#include <cstdint>
#include <memory>

#include "FuzzSupport.h"
#include "audio/MIDI.h"
#include "remote/midi/MIDIMachineControl.h"
#include "remote/midi/MIDIReceiver.h"
#include "rtx/RTXQueue.h"

namespace {

// Answers every call; the locate registers cover every assignment kind.
class QuietTarget : public MachineControlTarget {
public:
    int MidiID() override { return 5; }
    int LocateAssign(int index) override { return index == 0 ? 0 : index == 1 ? 100 : index == 2 ? 101 : 400; }
    int State() override { return state; }
    int Direction() override { return 1; }
    void VariSpeedOff() override {}
    int Stop() override { return state = 0; }
    int Play(int) override { return state = 1, 0; }
    int FastForward() override { return 0; }
    int Rewind() override { return 0; }
    int Record() override { return state = 2, 0; }
    int MultiTrackArm(LogicalChannelMask) override { return 0; }
    int MultiTrackMonitor(LogicalChannelMask) override { return 0; }
    SampleNumber MarkRef() override { return SampleNumber(1 << 26); }
    void MarkRef(SampleNumber) override {}
    SampleNumber CurSample() override { return SampleNumber(1 << 26); }
    SampleNumber ApplyPreRoll(SampleNumber p) override { return p; }
    int GotoSample(SampleNumber) override { return 0; }
    int NextLocPoint(SampleNumber *p, int forward) override
    {
        *p = forward ? SampleNumber(1 << 27) : SampleNumber::Invalid();
        return 0;
    }
    int SyncTimecodeRate() override { return 3; }
    unsigned long SampleRate() override { return 48000; }
    int QueueKey(unsigned, unsigned) override { return 0; }
    int StartAsynchronousClip(const ClipSlots &slots) override
    {
        for (const ClipSlot &s : slots)
            if (s.track > 48 || s.track == 0 || (s.track < 0 && s.clip >= 0))
                __builtin_trap();
        return 0;
    }
    int StopAsynchronousClip(LogicalChannelMask) override { return 0; }
    int state = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();  // a quiet debug log
    static QuietTarget target;
    static const bool ready = [] {
        RTXQueue::Init();
        MIDIMachineControl::Target(&target);
        return true;
    }();
    (void)ready;
    // The command task is made once: its queue is drained by every input
    // and a record-ready mask an input left pending is taken by a record
    // strobe against the quiet target, so no command of an earlier input
    // runs later. The receiver is made afresh for every input: no half-read
    // message or quarter frame of an earlier input is left over. A finding
    // reproduces from its input alone.
    static MIDIMachineControl *mmc = new MIDIMachineControl();
    if (mmc->PendingRecordReady().IsValid())
        (void)mmc->RecordStrobe();
    target.state = 0;
    auto receiver = std::make_unique<MIDIReceiver>(nullptr);
    receiver->EnableMMC(1);
    for (size_t i = 0; i < size; ++i) {
        receiver->ParseByte(data[i]);
        if (receiver->SysEx().GetLength() > MIDIReceiver::kSysexCapacity)
            __builtin_trap();
    }
    mmc->ProcessWaiting();
    return 0;
}
