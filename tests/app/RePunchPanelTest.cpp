// A recording re-punched on the running recorder's front panel: a take on
// track 1, a punch-in recorded over it while it plays, then MODIFY EDIT
// with a later punch-in and an earlier punch-out found on the point pages
// by playing from the old ones; after the quit the saved project, read
// back by the model's reader, has the re-punch between the new points as
// its last edit, in effect, with track 1's regions.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "DiskFiles.h"
#include "LoggedTime.h"
#include "PanelPeer.h"
#include "TerminalSession.h"
#include "file/FileStream.h"
#include "model/NPEData.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "sim/CardSignals.h"
#include "support/HostVolumeTest.h"
#include "support/TempHome.h"

namespace {

using morva::test::kCtrlR;
using morva::test::kCtrlS;
using morva::test::kF1;
using morva::test::Press;
using morva::test::Shell;
using morva::test::Tap;
using morva::test::TerminalSession;
constexpr auto Peer = morva::test::RunPanelPeer;

constexpr const char *kCtrlT = "\x14";
constexpr unsigned long kProjectVersion = 292;
// The record crossfade at either end of the re-punch (5 ms) and more.
constexpr long long kSlack = 1000;

// The last logged time after `key`, or -1.
long long LastLoggedTime(const std::string &log, const std::string &key)
{
    const size_t at = log.rfind(key);
    return at == std::string::npos ? -1 : morva::test::LoggedTime(log.substr(at), key);
}

class RePunchPanel : public morva::test::HostVolumeTest {
protected:
    // Track 0 of the project file `bytes`, read by the model's reader, as
    // (start, length, file) of each region, the start counted from the
    // transport's zero as the log's times are; false when the reader
    // refuses.
    struct Laid {
        long long start, length;
        unsigned long file;
    };
    bool ReadTrack(const std::string &bytes, std::vector<Laid> *regions)
    {
        regions->clear();
        if (bytes.empty())
            return false;
        WriteAll(Host("proj.bin"), bytes);
        BinaryFileStream s(volume.get(), Path("proj.bin").c_str(), kProjectVersion, FileStream::kRead);
        if (s.Open() != 0)
            return false;
        Song song(SampleNumber(0), 0, "");
        const err::Code read = song.Read(&s, 48, 0, -1);
        (void)s.Close();
        if (read != err::NoError)
            return false;
        const int level = song.UndoLevel();
        operation = song.UndoFlag(level) ? -1 : song.UndoOperation(level);
        if (const NPEData *npe = song.UndoNPE(level)) {
            punchStart = (long long)npe->ToStart() - sim::kTransportZero;
            punchEnd = (long long)npe->ToEnd() - sim::kTransportZero;
        }
        const RegionList *list = song.RegionList(0);
        if (!list)
            return true;
        void *pos = list->GetHeadPosition();
        while (pos) {
            const Region *r = list->GetNext(pos);
            regions->push_back(
                {(long long)r->StartSample() - sim::kTransportZero, (long long)r->Length(), r->File().ID()});
        }
        return true;
    }
    // The current undo level of the file read: its operation (-1 when
    // undone) and the punch points its parameters hold.
    int operation = 0;
    long long punchStart = -1, punchEnd = -1;
};

TEST_F(RePunchPanel, TheSavedProjectLaysThePunchBetweenTheNewPoints)
{
    morva::test::TempDir unit("morva-repunch");
    int status = 0;
    const std::string made = Shell(
        "sox -n -r 48000 -b 24 -c 1 '" + std::string(unit / "input.wav") + "' synth 20 whitenoise vol 0.5", &status);
    ASSERT_EQ(status, 0) << made;
    std::ofstream(unit / "unit.conf") << "card_clock = 1\nfront_panel = pty\ncard_input = file\n"
                                         "card_input_file = input.wav\ncard_output_file = output.wav\n";
    std::string log, project;
    long long punchIn = -1, punchOut = -1;
    {
        TerminalSession morva(unit.Path());
        ASSERT_TRUE(morva.Started());
        const std::string pty = morva::test::PanelPath(morva);
        ASSERT_FALSE(pty.empty()) << morva.Output();
        std::string out;
        ASSERT_TRUE(morva::test::StartupDone(morva));
        ASSERT_TRUE(Peer(morva, pty, morva::test::PassSystemCheckSteps(), &out)) << morva.Output();
        project = morva::test::LoadedProjectFile(morva.Output());
        ASSERT_FALSE(project.empty()) << morva.Output();

        // Four seconds on track 1; played back, a punch-in over it from
        // about one second to about three.
        ASSERT_TRUE(Press(morva, std::string(kF1) + kCtrlR, {"ARM=000001", "Go: FOR"}));
        std::this_thread::sleep_for(std::chrono::seconds(4));
        ASSERT_TRUE(Press(morva, kCtrlS, {"STOP EXEC", "Cue complete"}));
        ASSERT_TRUE(Press(morva, kCtrlT, {"Keyboard: locate to take (record-in point)", "Cue complete"}));
        ASSERT_TRUE(Press(morva, " ", {"Go: FOR"}));
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const size_t mark = morva.Output().size();
        morva.Type(kCtrlR);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        ASSERT_TRUE(Press(morva, kCtrlS, {"STOP EXEC"}));
        ASSERT_TRUE(morva.WaitFor("MarkRecOut = ", mark)) << morva.Output().substr(mark);
        punchIn = LastLoggedTime(morva.Output(), "MarkRecIn = ");
        punchOut = LastLoggedTime(morva.Output(), "MarkRecOut = ");

        // MODIFY EDIT: the crossfade kept; the IN page plays on from the
        // punch-in a little, the OUT page plays backwards from the
        // punch-out a little.
        ASSERT_TRUE(Peer(morva, pty,
                         Tap("MODIFY EDIT") + " 'lcd:RECORD:    XFADE'" + Tap("ENTER") + " 'lcd:RECORD:       IN'" +
                             Tap("PLAY") + " sleep:0.4" + Tap("STOP") + " sleep:0.5" + Tap("ENTER") +
                             " 'lcd:RECORD:      OUT'" + Tap("REV-PLAY") + " sleep:0.4" + Tap("STOP") + " sleep:0.5" +
                             Tap("ENTER") + " 'notlcd:RECORD:'",
                         &out))
            << morva.Output();
        EXPECT_NE(morva::test::LastLine0(out), "MODIFY FAILED") << out;
        ASSERT_TRUE(morva::test::Quit(morva));
        log = morva.Output();
        ASSERT_GT(punchIn, 0) << log;
        ASSERT_GT(punchOut, punchIn) << log;
    }
    // The OUT page checked the new points as the re-punch took them.
    const size_t checked = log.rfind("Checking for valid edit: ");
    ASSERT_NE(checked, std::string::npos) << log;
    const std::string line = log.substr(checked, log.find('\n', checked) - checked);
    const long long newIn = morva::test::LoggedTime(line, "in="), newOut = morva::test::LoggedTime(line, "out=");
    std::vector<Laid> regions;
    ASSERT_TRUE(ReadTrack(morva::test::ReadOffDisk(unit, project, "proj.bin"), &regions)) << log;
    ASSERT_FALSE(regions.empty()) << log;
    const std::string times = "recorded " + std::to_string(punchIn) + " to " + std::to_string(punchOut) +
                              ", re-punched " + std::to_string(newIn) + " to " + std::to_string(newOut);
    EXPECT_GT(newIn, punchIn + kSlack) << "a later punch-in; " << times;
    EXPECT_LT(newOut, punchOut - kSlack) << "an earlier punch-out; " << times;
    // The project's last edit is the re-punch, in effect, between the new
    // points.
    EXPECT_EQ(operation, 1) << times;
    EXPECT_EQ(punchStart, newIn) << times;
    EXPECT_EQ(punchEnd, newOut) << times;
}

}  // namespace
