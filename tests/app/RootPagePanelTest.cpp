// The root page's keys and alarms on the running recorder, worked by the
// python peer of the simulated front panel: a digital input at a rate the
// project cannot take shows its alarm once, "MENU/PREV" and "ROUTE" open
// their lists, "GOTO PROJ" its page, and digit 0 brings the time back to the
// project's start.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "PanelPeer.h"
#include "TerminalSession.h"
#include "support/TempHome.h"

namespace {

using morva::test::kCtrlC;
using morva::test::LastLine0;
using morva::test::TerminalSession;
constexpr auto Peer = morva::test::RunPanelPeer;

using morva::test::Tap;

// The preferences of the application folder: the reset record with the
// two-channel AES input chosen as the digital input.
void AesInputPreferences(const std::string &home)
{
    morva::test::WritePreferences(home, {{"DigitalFormat", "00000002"}});
}

TEST(RootPagePanel, KeysAndTheInputRateAlarm)
{
    morva::test::TempDir home;
    {
        std::ofstream conf(home / "unit.conf");
        conf << "card_clock = 4\nfront_panel = pty\ncard_aes_in_rate = 44100\n";
    }
    AesInputPreferences(home.Path());
    TerminalSession morva(home.Path());
    ASSERT_TRUE(morva.Started());
    const std::string pty = morva::test::PanelPath(morva);
    ASSERT_FALSE(pty.empty()) << morva.Output();

    // The start-up check accepted, the rate alarm shows over the root page
    // once; a key closes it and it does not come back.
    ASSERT_TRUE(morva::test::StartupDone(morva));
    std::string out;
    ASSERT_TRUE(Peer(morva, pty,
                     "'lcd:44.1 KHz ILLEGAL' 'lcd1:PRESS ANY BUTTON'" + Tap("CANCEL") + " 'notlcd:44.1 KHz ILLEGAL'",
                     &out))
        << morva.Output();
    const std::string start = LastLine0(out);

    // The lists and the project page; each closed again.
    ASSERT_TRUE(Peer(morva, pty,
                     Tap("MENU/PREV") + " 'lcd:MAIN MENU:'" + Tap("CANCEL") + " 'notlcd:MAIN MENU:'" + Tap("ROUTE") +
                         " 'lcd:I/O ROUTING:'" + Tap("CANCEL") + " 'notlcd:I/O ROUTING:'" + Tap("GOTO PROJ") +
                         " lcd:PROJ:" + Tap("MENU/PREV") + " notlcd:PROJ:",
                     &out))
        << morva.Output();
    EXPECT_EQ(LastLine0(out), start) << "no alarm came back";

    // Played away from the start, digit 0 brings the time back to it (no
    // pre-roll is set).
    ASSERT_TRUE(Peer(morva, pty, Tap("PLAY") + " lit:49 'notlcd:" + start + "'" + Tap("STOP") + " lit:52", &out))
        << morva.Output();
    ASSERT_TRUE(Peer(morva, pty, Tap("0") + " 'lcd:" + start + "'", &out)) << morva.Output();

    ASSERT_TRUE(Quit(morva));
}

}  // namespace
