// A machine-control target that writes down every call it gets, in order,
// and answers with a transport state and results the test sets.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "remote/midi/MachineControlTarget.h"

namespace miditest {

// Gives each of the two mask words as six hex digits. Track 1 is bit 0 of the first word and track
// 25 is bit 0 of the second, so tracks 1 and 3 read "000005 000000" and tracks 24 and 25 read
// "800000 000001".
inline std::string MaskText(const BaseChannelMask &m)
{
    char text[32];
    std::snprintf(text, sizeof text, "%06lx %06lx", m.Mask(0) & 0xFFFFFF, m.Mask(1) & 0xFFFFFF);
    return text;
}

// Most driving calls are one comma expression: log the call, change the state, return the preset
// result. The state therefore changes even when the result is an error. The mutex covers the call
// list alone; the settings are plain members.
class MachineControlDouble : public MachineControlTarget {
public:
    int MidiID() override { return midiId; }
    // The mask wraps the index into the eight entries, so 8 reads entry 0 again.
    int LocateAssign(int index) override { return assign[index & 7]; }
    int State() override { return state; }
    int Direction() override { return direction; }
    void VariSpeedOff() override {}
    int Stop() override { return Log("Stop"), state = 0, result; }
    int Play(int d) override { return Log("Play " + std::to_string(d)), state = 1, result; }
    int FastForward() override { return Log("FastForward"), result; }
    int Rewind() override { return Log("Rewind"), result; }
    int Record() override { return Log("Record"), state = 2, result; }
    // Arming has its own result, so a test can refuse it while the other calls still succeed.
    int MultiTrackArm(LogicalChannelMask m) override { return Log("Arm " + MaskText(m)), armResult; }
    int MultiTrackMonitor(LogicalChannelMask m) override { return Log("Monitor " + MaskText(m)), result; }
    SampleNumber MarkRef() override { return mark; }
    void MarkRef(SampleNumber p) override
    {
        Log("MarkRef " + std::to_string(p.Sample()));
        mark = p;
    }
    SampleNumber CurSample() override { return current; }
    // Not logged; it shows up in the position of the Goto that follows, as 70000 less 100 gives
    // 69900.
    SampleNumber ApplyPreRoll(SampleNumber p) override { return SampleNumber(p.Sample() - preRoll); }
    int GotoSample(SampleNumber p) override { return Log("Goto " + std::to_string(p.Sample())), result; }
    int NextLocPoint(SampleNumber *p, int forward) override
    {
        Log(forward ? "NextLocPoint 1" : "NextLocPoint 0");
        *p = forward ? nextPoint : previousPoint;
        // 77 is returned by no other call here by default, so a test can tell that this result was
        // passed up.
        return p->IsInvalid() ? 77 : 0;
    }
    int SyncTimecodeRate() override { return rate; }
    unsigned long SampleRate() override { return 48000; }
    int QueueKey(unsigned type, unsigned key) override
    {
        return Log("Key " + std::to_string(type) + " " + std::to_string(key)), 0;
    }
    int StartAsynchronousClip(const ClipSlots &slots) override
    {
        std::string text = "StartClips";
        // Slots with both numbers negative are empty and left out. A slot with just one set is
        // still printed, so a half-filled pair would show.
        for (const ClipSlot &s : slots)
            if (s.track >= 0 || s.clip >= 0)
                text += " " + std::to_string(s.track) + "." + std::to_string(s.clip);
        return Log(text), result;
    }
    int StopAsynchronousClip(LogicalChannelMask tracks) override
    {
        return Log("StopClips " + MaskText(tracks)), result;
    }

    std::vector<std::string> Calls()
    {
        // The list is copied under the lock, so the caller's copy stays as it is when later calls
        // arrive.
        std::lock_guard<std::mutex> g(mutex);
        return calls;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> g(mutex);
        calls.clear();
    }

    int midiId = 127;
    // The 400 in entry 3 is the key number that the locate test expects for register 0B.
    int assign[8] = {0, 100, 101, 400, 0, 0, 0, 0};
    // The state is 0 after Stop, 1 after Play and 2 after Record; the other logged calls leave it
    // alone.
    int state = 0, direction = 1, result = 0, armResult = 0, rate = 1;
    long long preRoll = 0;
    SampleNumber mark = SampleNumber(1000), current = SampleNumber(5000);
    SampleNumber nextPoint = SampleNumber(9000), previousPoint = SampleNumber::Invalid();

private:
    void Log(std::string line)
    {
        std::lock_guard<std::mutex> g(mutex);
        calls.push_back(std::move(line));
    }
    std::mutex mutex;
    std::vector<std::string> calls;
};

}  // namespace miditest
