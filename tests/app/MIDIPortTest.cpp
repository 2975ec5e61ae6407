// The MIDI line of `make run` (unit.conf midi_port = pty): a python peer
// sends 25 fps time code built by mido on the pseudo-terminal the log
// names, and the debug status key reads back the last time decoded; a
// machine-control message reaches the receiver's recogniser.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "PanelPeer.h"
#include "TerminalSession.h"
#include "support/TempHome.h"

namespace {

using morva::test::kCtrlC;
using morva::test::TerminalSession;

std::string MidiPath(TerminalSession &morva)
{
    const std::string announce = "MIDI: MIDI port on ";
    if (!morva.WaitFor(announce))
        return {};
    const size_t at = morva.Output().find(announce) + announce.size();
    return morva.Output().substr(at, morva.Output().find_first_of("\r\n", at) - at);
}

TEST(MIDIPort, TimeCodeFromAPeerIsReadBackByTheDebugStatus)
{
    morva::test::TempDir home;
    {
        std::ofstream conf(home / "unit.conf");
        conf << "card_clock = 4\nfront_panel = pty\nmidi_port = pty\n";
    }
    TerminalSession morva(home.Path());
    ASSERT_TRUE(morva.Started());
    const std::string midi = MidiPath(morva);
    ASSERT_EQ(midi.rfind("/dev/pts/", 0), 0u) << morva.Output();
    const std::string panel = morva::test::PanelPath(morva);
    ASSERT_EQ(panel.rfind("/dev/pts/", 0), 0u) << morva.Output();

    std::string out;
    // The sync debug key: every byte and each System Exclusive message's
    // header are logged.
    ASSERT_TRUE(morva::test::RunPeer(morva,
                                     MORVA_SOURCE_DIR "/tests/app/scripts/panel_peer.py " + panel +
                                         " 'send:press SYNC DEBUG' 'send:release SYNC DEBUG'",
                                     &out));
    ASSERT_TRUE(morva::test::RunPeer(
        morva, MORVA_SOURCE_DIR "/tests/app/scripts/midi_peer.py " + midi + " mmc:01 mtc:1:2:3:0:20", &out));
    ASSERT_NE(out.find("last 01:02:04:13"), std::string::npos) << out;
    ASSERT_TRUE(morva.WaitFor("DeviceID = 7f (Pref = 7f, Broadcast = 7f), SubID = 06")) << morva.Output();
    const size_t before = morva.Output().size();
    ASSERT_TRUE(morva::test::RunPeer(morva,
                                     MORVA_SOURCE_DIR "/tests/app/scripts/panel_peer.py " + panel +
                                         " 'send:press TASK STATUS' 'send:release TASK STATUS'",
                                     &out));
    EXPECT_TRUE(morva.WaitFor("MTC in: 01:02:04:13", before)) << morva.Output().substr(before);

    morva.Type(kCtrlC);
    ASSERT_EQ(morva.Wait(), 0) << morva.Output();
}

}  // namespace
