// The MIDI receiver and the machine-control task on the runtime, without a
// port: the test hands bytes to the parser and drains the command queue on
// its own thread, so every command has run when a check looks.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "MachineControlDouble.h"
#include "audio/MIDI.h"
#include "audio/SMPTE.h"
#include "remote/midi/MIDIMachineControl.h"
#include "remote/midi/MIDIReceiver.h"
#include "rtx/TickFixture.h"

namespace miditest {

using Bytes = std::vector<unsigned char>;

// The eight quarter frames of one time, each with its own F1, piece 0 to 7
// or (backward) 7 down to 0; rateBits as piece 7 carries them.
inline Bytes QuarterFrames(int h, int m, int s, int f, bool forward = true, int rateBits = 1)
{
    const int v[8] = {f & 0xF, f >> 4, s & 0xF, s >> 4, m & 0xF, m >> 4, h & 0xF, (h >> 4) | (rateBits << 1)};
    Bytes out;
    for (int i = 0; i < 8; ++i) {
        const int p = forward ? i : 7 - i;
        out.push_back(0xF1);
        out.push_back((unsigned char)(p << 4 | (v[p] & 0xF)));
    }
    return out;
}

inline std::string TimeText(const SMPTE &t)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d:%02d", t.GetHours(), t.GetMinutes(), t.GetSeconds(),
                  t.GetFrames());
    return text;
}

class MIDITest : public morva::test::TickTest {
protected:
    void SetUp() override
    {
        morva::test::TickTest::SetUp();
        rx = std::make_unique<MIDIReceiver>(nullptr);
        mmc = std::make_unique<MIDIMachineControl>();
        MIDIMachineControl::Target(&target);
        rx->EnableMMC(1);
    }
    void TearDown() override
    {
        MIDIMachineControl::Target(nullptr);
        mmc.reset();
        rx.reset();
        morva::test::TickTest::TearDown();
    }
    void Feed(const Bytes &bytes)
    {
        for (unsigned char b : bytes)
            rx->ParseByte(b);
    }
    // Feeds the bytes and runs the commands they queued; the calls made.
    std::vector<std::string> Run(const Bytes &bytes)
    {
        target.Clear();
        Feed(bytes);
        mmc->ProcessWaiting();
        return target.Calls();
    }
    static std::string Current()
    {
        SMPTE t;
        MIDIReceiver::GetMTCInTime(&t);
        return TimeText(t);
    }

    MachineControlDouble target;
    std::unique_ptr<MIDIReceiver> rx;
    std::unique_ptr<MIDIMachineControl> mmc;
};

}  // namespace miditest
