// The network remote's machine settings commands through the link's
// dispatch, against the real controller and engine on a disk image: the
// sample rate and audio format (read back from the song, and from the
// project file after a save and a reload), the routing (read back from the
// song and from what the engine hands the audio interface), and the disk
// and power commands (the engine's mounted flag, mdir and fsck.fat of the
// image, the LCD).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MountImageFixture.h"
#include "audio/Audio.h"
#include "dialog/MessageDialog.h"
#include "model/Clipboard.h"
#include "model/NPEData.h"
#include "model/Project.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "model/System.h"
#include "netlink/NetworkLink.h"
#include "netlink/NetworkLinkCommands.h"
#include "panel/BlinkOpBlock.h"

namespace mountimage {
namespace {

using Bytes = std::vector<unsigned char>;

// A link that keeps the reply codes it sends.
class KeepingLink : public NetworkLink {
public:
    KeepingLink() : NetworkLink(0, 0) {}
    int SendAck(unsigned, uint32_t) override { return 0; }
    // Takes over the reply and frees it on return. Only the code is kept, from the word 13 bytes
    // past the header.
    int SendReturnData(NetworkLinkPacket *reply) override
    {
        std::unique_ptr<NetworkLinkPacket> p(reply);
        codes.push_back(p->Data32(NetworkLinkPacket::kHeaderSize + 13));
        return 1;
    }
    std::vector<unsigned long> codes;
};

// The routing the engine hands the audio interface, as it last did.
class RoutingAudio : public Audio {
public:
    // Copies the 24 entries of both arrays, so that a test can look at them after the call has
    // returned. The counter shows whether a command reached the interface at all.
    err::Code IORouting(int *in, int *out) override
    {
        inputs.assign(in, in + 24);
        outputs.assign(out, out + 24);
        ++calls;
        return err::NoError;
    }
    std::vector<int> inputs, outputs;
    int calls = 0;
};

// One type byte, then the value lowest byte first: Parameter(0, 48000) is 00 80 BB 00 00, since
// 48000 is 0xBB80.
Bytes Parameter(int type, unsigned long value)
{
    return {Bytes::value_type(type), Bytes::value_type(value), Bytes::value_type(value >> 8),
            Bytes::value_type(value >> 16), Bytes::value_type(value >> 24)};
}

// The routing in which channel k goes to first + k; with the default of 0 each channel goes to its
// own number.
std::vector<int> Straight(int first = 0)
{
    std::vector<int> v;
    for (int k = 0; k < 24; ++k)
        v.push_back(first + k);
    return v;
}

// Each test starts on a mounted image with project 1 current. Code sends a command and gives back
// its reply code, Take puts audio in the song, and SaveAndReload shows whether a setting reached
// the project file.
class NetworkSettings : public MountImageTest {
protected:
    void SetUp() override
    {
        MountImageTest::SetUp();
        // Stops here when the base SetUp failed, since its fatal failure ends that function and
        // not this one.
        if (HasFatalFailure())
            return;
        ASSERT_EQ(RemoteMount().mount, 0) << log.Text();
        ASSERT_EQ(controller->NameProject(1, "FIRST", nullptr, nullptr), err::NoError);
        link = std::make_unique<KeepingLink>();
    }
    void TearDown() override
    {
        link.reset();
        // SetUp may have ended before there was a controller, and TearDown runs all the same.
        if (controller)
            controller->ClearStubs();
        MountImageTest::TearDown();
        // Released last, so that the interface still exists while the base class takes the engine
        // down.
        audio.reset();
    }
    // One command through the dispatch, asking for return data: its reply
    // code.
    unsigned long Code(unsigned long command, const Bytes &data = {})
    {
        NetworkLinkPacket sent(0xFF, command, 0x1234);
        sent.Flags(NetworkLinkPacket::kWantsReturnData);
        if (!data.empty())
            sent.SetData(data.data(), int(data.size()));
        // Follows the flags and data, which have to be in place before the sum is taken.
        sent.ComputeChecksum();
        NetworkLinkPacket received(0, 0, 0);
        received.Reset();
        received.SetData(sent.Data(), int(sent.PacketSize()), 1);
        const size_t before = link->codes.size();
        (void)link->ProcessPacket(&received);
        EXPECT_EQ(link->codes.size(), before + 1);
        // Without a reply the result is all ones, which matches none of the codes the tests
        // expect.
        return link->codes.empty() ? ~0ul : link->codes.back();
    }
    ::Song *S() { return controller->Song(); }
    // A take on track 1: the song holds audio.
    void Take()
    {
        // The region is handed to the list together with DelRegion, the function for disposing of
        // it, so the test does not free it.
        S()->RegionList(0)->AddTail(new Region(SampleNumber(0), FileID(0x101ul), SampleNumber(0), SampleNumber(48000)),
                                    DelRegion);
        // A fatal check in a helper ends the helper alone. Callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE so that they stop too.
        ASSERT_TRUE(S()->HasAudio());
    }
    // Saves what is dirty, goes to another project and back: the song read
    // from the project file.
    void SaveAndReload()
    {
        // A command that changed the song without marking the project dirty is caught here, before
        // the save could hide it.
        ASSERT_NE(controller->DirtyMask() & Controller::kDirtyProject, 0) << "a save was requested";
        ASSERT_EQ(controller->SaveState(0), err::NoError) << log.Text();
        ASSERT_EQ(controller->GotoProject(2, "OTHER"), err::NoError);
        ASSERT_EQ(controller->GotoProject(1, nullptr), err::NoError) << log.Text();
    }

    std::unique_ptr<KeepingLink> link;
    std::unique_ptr<RoutingAudio> audio;
};

TEST_F(NetworkSettings, SampleRateMatrix)
{
    // A known starting rate, so that the next command asks for the rate already in force.
    ASSERT_EQ(controller->SampleRate(48000, 1), err::NoError);
    // The rate in force is no change, even while playing.
    controller->State(Controller::Playing, 0);
    // Type 0 is the sample rate. This passes while playing and the next line does not, so the
    // comparison with the current rate comes before the transport check.
    EXPECT_EQ(Code(nlcmd::SET_PARAMETER, Parameter(0, 48000)), 0u);
    EXPECT_EQ(Code(nlcmd::SET_PARAMETER, Parameter(0, 44100)), 82u);
    EXPECT_EQ(log.Count("DQT COMMAND ERROR: Can't change sample rate while playing. (SET_PARAMETER)"), 1);
    EXPECT_EQ(S()->SampleRate(), 48000);
    controller->State(Controller::Stopped, 0);

    // From here on the dirty bit can only come from the rate changes below, which SaveAndReload
    // depends on.
    controller->ClearDirtyMask();
    EXPECT_EQ(Code(nlcmd::SET_PARAMETER, Parameter(0, 44100)), 0u);
    EXPECT_EQ(S()->SampleRate(), 44100);
    ASSERT_NO_FATAL_FAILURE(Take());
    // Audio recorded at 44100 (one physical track a track): 96000 needs two.
    EXPECT_EQ(controller->PhysicalTracksPerLogicalTrack(0), 1);
    EXPECT_EQ(Code(nlcmd::SET_PARAMETER, Parameter(0, 96000)), 82u);
    EXPECT_EQ(log.Count("DQT COMMAND ERROR: Can't change sample rate to another range--audio recorded. "
                        "(SET_PARAMETER)"),
              1);
    EXPECT_EQ(S()->SampleRate(), 44100);
    // 47952 still fits one physical track per logical track, so the recorded audio does not stand
    // in the way.
    EXPECT_EQ(Code(nlcmd::SET_PARAMETER, Parameter(0, 47952)), 0u);
    EXPECT_EQ(S()->SampleRate(), 47952);

    // One fault per row: an unknown rate, an unknown type, a type with no value after it, and no
    // data at all.
    struct Row {
        Bytes data;
        unsigned long code;
        const char *logged;
    } const refused[] = {
        {Parameter(0, 12345), 80, "DQT COMMAND ERROR: Invalid sample rate value 12345. (SET_PARAMETER)"},
        {Parameter(2, 48000), 81, "DQT COMMAND ERROR: Invalid parameter type. (SET_PARAMETER)"},
        {{0}, 4, "DQT COMMAND ERROR: Expecting a parameter value. (SET_PARAMETER)"},
        {{}, 4, "DQT COMMAND ERROR: Expecting a parameter type. (SET_PARAMETER)"},
    };
    for (const Row &row : refused) {
        EXPECT_EQ(Code(nlcmd::SET_PARAMETER, row.data), row.code) << row.logged;
        EXPECT_EQ(log.Count(row.logged), 1) << row.logged;
    }
    // None of the refused rows touched the rate.
    EXPECT_EQ(S()->SampleRate(), 47952);

    // The take names no file on the disk: it goes before the reload.
    S()->RegionList(0)->DestroyAll();
    ASSERT_NO_FATAL_FAILURE(SaveAndReload());
    EXPECT_EQ(S()->SampleRate(), 47952) << "the project file holds the rate";
}

TEST_F(NetworkSettings, AudioFormatMatrix)
{
    ASSERT_EQ(controller->AudioFormat(2), err::NoError);
    // Type 1 is the audio format. The value 1 lies between the two valid ones, so a plain range
    // check from 0 to 2 would let it through.
    EXPECT_EQ(Code(nlcmd::SET_PARAMETER, Parameter(1, 1)), 83u);
    EXPECT_EQ(log.Count("DQT COMMAND ERROR: Invalid audio format value 1.  Should be either 0=PCM16 or 2=PCM24). "
                        "(SET_PARAMETER)"),
              1);
    controller->State(Controller::Playing, 0);
    EXPECT_EQ(Code(nlcmd::SET_PARAMETER, Parameter(1, 0)), 84u);
    EXPECT_EQ(log.Count("DQT COMMAND ERROR: Can't change audio format while playing. (SET_PARAMETER)"), 1);
    controller->State(Controller::Stopped, 0);
    // With the transport stopped, the recorded audio is the one remaining reason to refuse. The
    // code is 84 as before, so the log text tells the two cases apart.
    ASSERT_NO_FATAL_FAILURE(Take());
    EXPECT_EQ(Code(nlcmd::SET_PARAMETER, Parameter(1, 0)), 84u);
    EXPECT_EQ(log.Count("DQT COMMAND ERROR: Audio recorded -- can't change audio format. (SET_PARAMETER)"), 1);
    EXPECT_EQ(S()->AudioFormat(), 2);
    // The audio has to go, or the format change further down would be refused as well.
    S()->RegionList(0)->DestroyAll();

    // The format in force: the edits still go.
    ::System *system = controller->System();
    // The clipboard, an edit mark and an undo level are given values first, so that their clearing
    // can be seen.
    system->Clip()->Length(SampleNumber(500));
    system->NPE()->FromStart(SampleNumber(100));
    // Room for ten undo levels is made before an operation is stored in the current one.
    S()->UndoDimension(10);
    S()->UndoOperation(S()->UndoLevel(), 2);
    controller->ClearDirtyMask();
    // Format 2 is already in force, yet the three are cleared. The command does not return early
    // as the sample rate does.
    EXPECT_EQ(Code(nlcmd::SET_PARAMETER, Parameter(1, 2)), 0u);
    EXPECT_EQ(S()->AudioFormat(), 2);
    EXPECT_EQ(system->Clip()->Length(), SampleNumber(0)) << "the clipboard emptied";
    // Minus 1 stands for a mark that is not set, because 0 would be a real position.
    EXPECT_EQ(system->NPE()->FromStart(), SampleNumber(-1)) << "the edit marks dropped";
    EXPECT_EQ(S()->UndoOperation(S()->UndoLevel()), 0) << "the undo levels dropped";

    // A real change from 2 to 0, so that the reload below has a new value to find.
    EXPECT_EQ(Code(nlcmd::SET_PARAMETER, Parameter(1, 0)), 0u);
    EXPECT_EQ(S()->AudioFormat(), 0);
    ASSERT_NO_FATAL_FAILURE(SaveAndReload());
    EXPECT_EQ(S()->AudioFormat(), 0) << "the project file holds the format";
}

TEST_F(NetworkSettings, RoutingIsAllOrNothingAndBytesNotSentRouteStraight)
{
    // Made before the first routing command, so that the engine's calls land in it.
    audio = std::make_unique<RoutingAudio>();
    const int logical = controller->NumLogicalTracks(0);
    // The swap below needs two channels.
    ASSERT_GE(logical, 2);
    // A routing of its own first, so "straight" is seen to be written.
    for (int k = 0; k < 24; ++k) {
        // Reversed order: k and 23 - k are never equal because 23 is odd, so each of the 24
        // entries differs from the straight routing.
        S()->InputRouting(k, 23 - k);
        S()->OutputRouting(k, 23 - k);
    }
    controller->ClearDirtyMask();
    // Channels are sent counting from 1 and stored from 0: bytes 2 and 1 become 1 and 0. The other
    // 22 entries were not sent and go back to straight.
    EXPECT_EQ(Code(nlcmd::ROUTE_INPUT, {2, 1}), 0u);
    std::vector<int> want = Straight();
    std::swap(want[0], want[1]);
    std::vector<int> song;
    for (int k = 0; k < 24; ++k)
        song.push_back(S()->InputRouting(k));
    EXPECT_EQ(song, want);
    // At least one call, since until then the recorded inputs are empty.
    ASSERT_GE(audio->calls, 1);
    EXPECT_EQ(audio->inputs, want) << "the engine applied it";
    EXPECT_NE(controller->DirtyMask() & Controller::kDirtyProject, 0);

    // A byte of 0 or past the inputs: nothing changes.
    const int calls = audio->calls;
    // The two valid bytes come first on purpose. If they were stored before the third was checked,
    // input 0 would become 2; below it is still 1 from the earlier swap.
    EXPECT_EQ(Code(nlcmd::ROUTE_INPUT, {3, 4, 0}), 44u);
    EXPECT_EQ(log.Count(("DQT COMMAND ERROR: The given input channel value 0 is outside of the valid range [1-" +
                         std::to_string(logical) + "]")
                            .c_str()),
              1)
        << log.Text();
    // One past the last channel, the upper edge of the valid range.
    EXPECT_EQ(Code(nlcmd::ROUTE_INPUT, {Bytes::value_type(logical + 1)}), 44u);
    EXPECT_EQ(S()->InputRouting(0), 1);
    EXPECT_EQ(S()->InputRouting(2), 2);
    // The refused commands did not reach the audio interface either.
    EXPECT_EQ(audio->calls, calls);

    // For an output, 0 is a valid byte and means no track. It is stored as -1, whereas an input
    // refuses it.
    EXPECT_EQ(Code(nlcmd::ROUTE_OUTPUT, {0}), 0u);
    want = Straight();
    want[0] = -1;
    song.clear();
    for (int k = 0; k < 24; ++k)
        song.push_back(S()->OutputRouting(k));
    EXPECT_EQ(song, want);
    EXPECT_EQ(audio->outputs, want) << "the engine applied it";

    // A track that is not installed: 6, nothing changes.
    int missing = 49;
    // Looks for the lowest track that is not installed. When all 48 are there, missing stays 49,
    // which is out of range as well.
    for (int t = 1; t <= 48; ++t)
        if (!engine->IsValidTrack(t - 1)) {
            missing = t;
            break;
        }
    // The first byte would change output 0 if it were stored before the second is checked.
    EXPECT_EQ(Code(nlcmd::ROUTE_OUTPUT, {5, Bytes::value_type(missing)}), 6u);
    EXPECT_EQ(log.Count(("DQT COMMAND ERROR: The given track number " + std::to_string(missing) +
                         " is outside of the valid range [0-" + std::to_string(logical) + "]")
                            .c_str()),
              1)
        << log.Text();
    // The -1 of the previous command is still there, so nothing was written in part.
    EXPECT_EQ(S()->OutputRouting(0), -1);
    EXPECT_EQ(S()->OutputRouting(1), 1);
}

TEST_F(NetworkSettings, UnmountThenMountRunTheSequencesAndASecondMountIsNoChange)
{
    EXPECT_EQ(Run([&] { return int(Code(nlcmd::UNMOUNT_DISK)); }, {}), 0) << log.Text();
    EXPECT_EQ(engine->MountedFlag(), 0);
    EXPECT_EQ(log.Count("Received an UNMOUNT_DISK command"), 1);
    // Asking again is not an error: the reply is 0, and the log line alone shows that nothing was
    // left to do.
    EXPECT_EQ(Code(nlcmd::UNMOUNT_DISK), 0u);
    EXPECT_EQ(log.Count("Main disk already unmounted"), 1);

    EXPECT_EQ(Run([&] { return int(Code(nlcmd::MOUNT_DISK)); }, {}), 0) << log.Text();
    EXPECT_EQ(engine->MountedFlag(), 1);
    EXPECT_EQ(log.Count("Received a MOUNT_DISK command"), 1);
    // Still 0 after the first mount, which shows that it ran the real sequence. The same count is
    // 1 once the command is repeated.
    EXPECT_EQ(log.Count("Main disk already mounted"), 0);
    EXPECT_EQ(Code(nlcmd::MOUNT_DISK), 0u);
    EXPECT_EQ(log.Count("Main disk already mounted"), 1);
    (void)Fsck();
}

TEST_F(NetworkSettings, EraseAllLeavesOneNewEmptyProject)
{
    ASSERT_EQ(controller->GotoProject(2, "SECOND"), err::NoError);
    // Saved, so that both projects have a file on the image before the erase.
    ASSERT_EQ(controller->SaveState(0), err::NoError);
    // Picks the project files out of the listing and keeps the text from PROJECTS/ up to the first
    // space, which drops whatever follows the name.
    auto projectFiles = [&] {
        std::vector<std::string> out;
        for (const std::string &file : Files())
            if (file.find("PROJECTS/PROJ") != std::string::npos)
                out.push_back(file.substr(file.find("PROJECTS/"), file.find(' ') - file.find("PROJECTS/")));
        return out;
    };
    // Two files are needed at the start, or finding one at the end would prove nothing.
    ASSERT_EQ(projectFiles().size(), 2u) << testing::PrintToString(projectFiles());
    // Shown is a running count, so it is compared with its value before the command and not with
    // 0.
    const int blinks = BlinkOpBlock::Shown();
    EXPECT_EQ(Code(nlcmd::ERASE_ALL_DISKS), 0u) << log.Text();
    EXPECT_GE(BlinkOpBlock::Shown(), blinks + 1);
    EXPECT_EQ(link->LastRun().failure, 0);
    EXPECT_EQ(controller->Prefs()->CurProject(), 1);
    EXPECT_FALSE(controller->System()->Projects()->GetProject(2)->IsDefined());
    EXPECT_FALSE(S()->HasAudio());
    EXPECT_NE(controller->DirtyMask(), 0) << "a save was requested";
    // The erase leaves the new project to be saved. The file looked for below is written by this
    // save.
    ASSERT_EQ(controller->SaveState(0), err::NoError);
    EXPECT_TRUE(controller->System()->Projects()->GetProject(1)->IsDefined());
    const auto files = projectFiles();
    // Fatal on another count, because files[0] is read next.
    ASSERT_EQ(files.size(), 1u) << testing::PrintToString(files);
    // rfind from position 0 gives 0 only when the name begins with this text.
    EXPECT_EQ(files[0].rfind("PROJECTS/PROJ01.", 0), 0u) << files[0];
    // Let go, the disk holds a clean volume.
    ASSERT_EQ(controller->Unmount(0, 0), err::NoError);
    (void)Fsck();
}

TEST_F(NetworkSettings, ShutdownSavesTheStateAndLeavesThePowerOffPage)
{
    // A new name gives the shutdown a change to save.
    ASSERT_EQ(controller->NameProject(1, "KEPT", nullptr, nullptr), err::NoError);
    controller->MarkDirty(Controller::kDirtyProject | Controller::kDirtySystem);
    EXPECT_EQ(Code(nlcmd::SHUTDOWN), 0u) << log.Text();
    // Fatal when another page is on top, since the display lines below are those of this dialog.
    ASSERT_NE(dynamic_cast<LoopForeverDialog *>(manager->CurDialog()), nullptr) << Top();
    // The first 14 characters are compared, which leaves out whatever fills the rest of the line.
    EXPECT_EQ(display->Lcd()->Line(0).substr(0, 14), "YOU MAY SAFELY");
    EXPECT_EQ(display->Lcd()->Line(1).substr(0, 14), "TURN OFF POWER");
    EXPECT_EQ(engine->MountedFlag(), 0) << "the disks were let go";
    EXPECT_EQ(controller->Nothing(), err::NoError) << "the unit runs on until its power goes";
    bool project = false;
    // One match among the files is enough, so the flag stays set once it has been found.
    for (const std::string &file : Files())
        project = project || file.find("PROJECTS/PROJ01.") != std::string::npos;
    EXPECT_TRUE(project);
    (void)Fsck();
}

}  // namespace
}  // namespace mountimage
