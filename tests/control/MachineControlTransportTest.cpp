// MIDI machine control against the real controller: System Exclusive bytes
// through the MIDI receiver, the commands run by the machine-control task's
// loop on the test thread, each through the controller's senders on its own
// task.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/SMPTE.h"
#include "control/ControllerMachineControl.h"
#include "control/TransportFixture.h"
#include "remote/midi/MIDIMachineControl.h"
#include "remote/midi/MIDIReceiver.h"

namespace controltest {
namespace {

using Bytes = std::vector<unsigned char>;

// A command passes through three stages here: ParseByte takes the message in byte by byte, the
// finished command waits in a queue, and ProcessWaiting carries it out through target. That last
// stage runs on the test thread, so a test can check state and ops as soon as Run returns.
class MachineControlTransportTest : public TransportKeysTest {
protected:
    void SetUp() override
    {
        TransportKeysTest::SetUp();
        receiver = std::make_unique<MIDIReceiver>(nullptr);
        mmc = std::make_unique<MIDIMachineControl>();
        MIDIMachineControl::Target(&target);
        receiver->EnableMMC(1);
    }
    void TearDown() override
    {
        // The target is set through a static call and is a member of this fixture, so it is unset
        // before the fixture is destroyed.
        MIDIMachineControl::Target(nullptr);
        mmc.reset();
        receiver.reset();
        TransportKeysTest::TearDown();
    }
    // Feeds the bytes and runs the commands they queued.
    void Run(const Bytes &bytes)
    {
        // Cleared on each call, so Ops() afterwards holds what the latest message caused and
        // nothing from earlier ones.
        engine->ClearOps();
        for (unsigned char b : bytes)
            receiver->ParseByte(b);
        mmc->ProcessWaiting();
    }
    // Wraps the commands in the MMC command frame, addressed to all devices: {0x02} becomes F0 7F
    // 7F 06 02 F7.
    static Bytes MMC(std::initializer_list<unsigned char> commands)
    {
        Bytes m = {0xF0, 0x7F, 0x7F, 0x06};
        m.insert(m.end(), commands);
        m.push_back(0xF7);
        return m;
    }
    ControllerMachineControl target;
    std::unique_ptr<MIDIReceiver> receiver;
    std::unique_ptr<MIDIMachineControl> mmc;
};

bool Has(const std::vector<std::string> &ops, const std::string &prefix)
{
    for (const auto &op : ops)
        if (op.rfind(prefix, 0) == 0)
            return true;
    return false;
}

TEST_F(MachineControlTransportTest, PlayWhileRecordingChangesNothingAndStopStops)
{
    // 02 is play, 03 deferred play and 01 stop.
    Enter(Controller::Recording);
    Run(MMC({0x02}));
    Run(MMC({0x03}));
    EXPECT_EQ(controller->State(), Controller::Recording);
    EXPECT_FALSE(Has(engine->Ops(), "Go"));
    Run(MMC({0x01}));
    EXPECT_EQ(controller->State(), Controller::Stopped);
}

TEST_F(MachineControlTransportTest, StopLocatePlayRunInOrder)
{
    Enter(Controller::Playing, 1, false);
    const SMPTE minute(0, 1, 0, 0, 0, controller->SyncTimecodeRate());
    // This local hides the fixture's target. It is the expected cue point: one minute past kZero,
    // moved by the pre-roll.
    const SampleNumber target =
        controller->ApplyPreRoll(SampleNumber(kZero + minute.GetSample(controller->SampleRate())));
    // Three commands in one message: stop (01), locate (44, six bytes, 01 for a target, then 0 h 1
    // min 0 s 0 fr 0 sub), play (02).
    Run(MMC({0x01, 0x44, 0x06, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02}));
    const auto ops = engine->Ops();
    // ops.size() stands for "not found". cue keeps the first match and go the last.
    size_t cue = ops.size(), go = ops.size();
    for (size_t i = 0; i < ops.size(); ++i) {
        if (ops[i] == "Cue " + TestRI8::Position(target) && cue == ops.size())
            cue = i;
        if (ops[i].rfind("Go 1", 0) == 0)
            go = i;
    }
    EXPECT_LT(cue, ops.size()) << ::testing::PrintToString(ops);
    EXPECT_LT(cue, go) << ::testing::PrintToString(ops);
}

TEST_F(MachineControlTransportTest, RecordReadyArmsTracksOneAndThreeWhenStopped)
{
    Enter(Controller::Stopped, 1, false);
    PhysicalChannelMask all;
    all.SetAllTracks();
    engine->InstalledAudio(all);
    engine->InstalledStorage(all);
    // A write (40) of four bytes to the record-ready field (4F) with a two-byte bitmap. Track 1 is
    // bit 5 of the first byte (20) and track 3 is bit 0 of the second (01).
    Run(MMC({0x40, 0x04, 0x4F, 0x02, 0x20, 0x01}));
    PhysicalChannelMask want;
    want.SetTrack(0);
    want.SetTrack(2);
    EXPECT_EQ(controller->ArmMask(), want);
}

}  // namespace
}  // namespace controltest
