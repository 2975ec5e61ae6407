// The sync and timecode pages walked over the simulated front panel of the
// whole program: the SYNC key's reference page (word clock chosen and
// external sync switched on, the toggle, a refused card), the OFFSET key's
// page and the timecode pages of "TC SETTINGS:"; the effect judged where it
// lands: the engine's debug lines and "PREFS.TXT" after the controller's
// idle save. Beside them the TDIF and AES input status pages on units whose
// inputs run at other rates.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "PanelPeer.h"
#include "TerminalSession.h"
#include "support/TempHome.h"

namespace {

using morva::test::kCtrlC;
using morva::test::PrintedAfter;
using morva::test::RunPeer;
using morva::test::SavedAfterIdle;
using morva::test::SavedPreference;
using morva::test::TerminalSession;

const std::string kPrefsPanel = MORVA_SOURCE_DIR "/tests/app/scripts/prefs_panel.py ";

class SyncPagesPanel : public ::testing::Test {
protected:
    ::testing::AssertionResult Start(TerminalSession &morva)
    {
        if (!morva.Started())
            return ::testing::AssertionFailure() << "not started";
        pty = morva::test::PanelPath(morva);
        if (pty.empty())
            return ::testing::AssertionFailure() << morva.Output();
        std::string root;
        return morva::test::PassSystemCheck(morva, pty, &root);
    }
    void Conf(const std::string &lines)
    {
        std::ofstream(home / "unit.conf") << "card_clock = 4\nfront_panel = pty\n" << lines;
    }
    ::testing::AssertionResult Walk(TerminalSession &morva, const std::string &steps, std::string *out)
    {
        return RunPeer(morva, kPrefsPanel + pty + " " + steps, out);
    }

    morva::test::TempDir home{"morva-sync"};
    std::string pty;
};

// SYNC opens the reference page on INTERNAL; DOWN shows the word clock at
// the card's rate and ENTER switches external sync on with it, which the
// idle save keeps. SYNC, RIGHT, SYNC closes with nothing changed; SYNC, a
// wheel turn, SYNC still toggles. MADI without the card is refused and the
// page stays.
TEST_F(SyncPagesPanel, TheSyncKeyChoosesWordClockTogglesAndRefusesAMissingCard)
{
    Conf("madi_card = 0\n");
    TerminalSession morva(home.Path());
    ASSERT_TRUE(Start(morva));
    std::string out;
    size_t mark = morva.Output().size();
    ASSERT_TRUE(Walk(morva,
                     "'keys:SYNC' 'page:SYNC REFERENCE:|INTERNAL' 'keys:DOWN' "
                     "'page:SYNC REFERENCE:|WORDCLK: 48 kHz' 'keys:ENTER' 'notlcd:SYNC REFERENCE:'",
                     &out))
        << out << morva.Output().substr(mark);
    EXPECT_TRUE(PrintedAfter(morva, "Olfin::SelectWordClockSync 48k", mark)) << morva.Output().substr(mark);
    EXPECT_EQ(SavedAfterIdle(morva, home.Path(), "SlaveSync", "00000004"), "SlaveSync=00000004");
    EXPECT_EQ(SavedAfterIdle(morva, home.Path(), "StartUpSyncMode", "00000001"), "StartUpSyncMode=00000001");

    // SYNC after another key closes the page without a change.
    mark = morva.Output().size();
    ASSERT_TRUE(Walk(morva,
                     "'keys:SYNC' 'page:SYNC REFERENCE:|WORDCLK: 48 kHz' 'keys:RIGHT,SYNC' "
                     "'notlcd:SYNC REFERENCE:'",
                     &out))
        << out;
    // A wheel turn is no key: SYNC still switches external sync off.
    ASSERT_TRUE(Walk(morva,
                     "'keys:SYNC' 'page:SYNC REFERENCE:|WORDCLK: 48 kHz' 'send:wheel 1' 'keys:SYNC' "
                     "'notlcd:SYNC REFERENCE:'",
                     &out))
        << out;
    EXPECT_EQ(SavedAfterIdle(morva, home.Path(), "StartUpSyncMode", "00000000"), "StartUpSyncMode=00000000");
    EXPECT_EQ(SavedPreference(home.Path(), "SlaveSync"), "SlaveSync=00000004");

    ASSERT_TRUE(Walk(morva,
                     "'keys:SYNC' 'page:SYNC REFERENCE:|WORDCLK: 48 kHz' "
                     "'keys:DOWN,DOWN,DOWN,DOWN,DOWN,DOWN,DOWN,DOWN,DOWN,DOWN' 'page:SYNC REFERENCE:|MADI (COAX)' "
                     "'keys:ENTER' 'page:NO MADI CARD|INSTALLED' 'keys:ENTER' 'page:SYNC REFERENCE:|MADI (COAX)' "
                     "'keys:CANCEL' 'notlcd:SYNC REFERENCE:'",
                     &out))
        << out;
    EXPECT_EQ(SavedPreference(home.Path(), "SlaveSync"), "SlaveSync=00000004");
    ASSERT_TRUE(Quit(morva));
}

// With the MADI card fitted its choice is stored as 12.
TEST_F(SyncPagesPanel, MadiIsTakenWhereTheCardIsFitted)
{
    Conf("madi_card = 1\n");
    TerminalSession morva(home.Path());
    ASSERT_TRUE(Start(morva));
    std::string out;
    ASSERT_TRUE(Walk(morva,
                     "'menu:SYNC MENU>SYNC REFERENCE' 'page:SYNC REFERENCE:|INTERNAL' "
                     "'keys:DOWN,DOWN,DOWN,DOWN,DOWN,DOWN,DOWN,DOWN,DOWN,DOWN,DOWN' "
                     "'page:SYNC REFERENCE:|MADI (COAX)' 'keys:ENTER' 'notlcd:SYNC REFERENCE:'",
                     &out))
        << out;
    EXPECT_EQ(SavedAfterIdle(morva, home.Path(), "SlaveSync", "0000000c"), "SlaveSync=0000000c");
    ASSERT_TRUE(Quit(morva));
}

// The OFFSET key's page flips its sign with PLAY (FP) and keeps a second's
// offset with its sign in the project, where the page finds them again;
// the timecode pages
// open on their stored values (a cue time of 12 hundredths on 0.10, a
// chase flag of 7 on NUDGE), WILD threshold is stored as 10.
TEST_F(SyncPagesPanel, TheOffsetAndTimecodePagesOverThePanel)
{
    Conf("");
    morva::test::WritePreferences(home.Path(), {{"ChaseCueTimeFine", "0000000c"}, {"RechaseFlag", "00000007"}});
    TerminalSession morva(home.Path());
    ASSERT_TRUE(Start(morva));
    std::string out;
    ASSERT_TRUE(Walk(morva,
                     "'keys:OFFSET' 'page:SET SYNC OFFSET:|00:00:00:00.00+' 'keys:PLAY (FP)' "
                     "'page:SET SYNC OFFSET:|00:00:00:00.00-' 'keys:PLAY (FP)' 'page:SET SYNC OFFSET:|00:00:00:00.00+' "
                     "'keys:PLAY (FP),1,ENTER' 'notlcd:SET SYNC OFFSET:' "
                     "'keys:OFFSET' 'page:SET SYNC OFFSET:|00:00:00:01.00-' 'keys:CANCEL' 'notlcd:SET SYNC OFFSET:' "
                     "'menu:SYNC MENU>TC SETTINGS>CHASE CUE TIME' 'page:CHASE CUE TIME:|     0.10 s' "
                     "'keys:CANCEL' 'notlcd:CHASE CUE TIME:' "
                     "'menu:SYNC MENU>TC SETTINGS>CHASE MODE' 'page:CHASE MODE:|NUDGE' 'keys:CANCEL' "
                     "'notlcd:CHASE MODE:' "
                     "'menu:SYNC MENU>TC SETTINGS>SYNC THRESHOLD' 'page:SYNC THRESHOLD| NORMAL   WILD' "
                     "'keys:RIGHT,ENTER' 'notlcd:SYNC THRESHOLD'",
                     &out))
        << out;
    EXPECT_EQ(SavedAfterIdle(morva, home.Path(), "SyncThresholdAdjust", "0000000a"), "SyncThresholdAdjust=0000000a");
    ASSERT_TRUE(Quit(morva));
}

// The TDIF input's rate is read in the TDIF view of the status select even
// after the AES page left it on the AES receiver; the AES pages show their
// own rates and the card type its channels.
TEST_F(SyncPagesPanel, TheInputStatusPagesShowEachInputsOwnRate)
{
    const struct {
        const char *conf;
        const char *aes, *tdif, *type;
    } units[] = {
        {"card_aes = 16\ncard_aes_in_rate = 32000\ncard_tdif_in_rate = 44100\n", "SRATE:    32 kHz", "IN:  44.1 KHz",
         "  16 CHANNELS"},
        {"card_aes = 8\ncard_aes_in_rate = 48000\ncard_tdif_in_rate = 32000\ncard_aes_in_error = 1\n",
         " VALIDITY ERROR", "IN:    32 KHz", "   8 CHANNELS"},
        {"card_aes = 24\ncard_tdif_in_rate = none\n", "SRATE:    48 kHz", "IN: NO CONNECT", "  24 CHANNELS"},
    };
    for (const auto &u : units) {
        SCOPED_TRACE(u.conf);
        Conf(std::string("card_tdif = 24\n") + u.conf);
        TerminalSession morva(home.Path());
        ASSERT_TRUE(Start(morva));
        std::string out;
        ASSERT_TRUE(Walk(morva,
                         std::string("'menu:I/O MENU>AES SETTINGS>SAMPLE RATE IN' 'page:CHNL PAIR:  1/ 2|") + u.aes +
                             "' 'keys:CANCEL' 'notlcd:CHNL PAIR:' "
                             "'menu:I/O MENU>TDIF SETTINGS>SAMPLE RATE IN' 'page:TDIF SAMPLE RATE|" +
                             u.tdif +
                             "' 'keys:CANCEL' 'notlcd:TDIF SAMPLE RATE' "
                             "'menu:I/O MENU>AES SETTINGS>MULTI-CHNL TYPE' 'page:AES CARD TYPE:|" +
                             u.type + "' 'keys:CANCEL' 'notlcd:AES CARD TYPE:'",
                         &out))
            << out;
        ASSERT_TRUE(Quit(morva));
    }
}

// Machine control: with neither protocol on and the type MMC the page asks
// to enable MMC and YES switches it on for the preferences too; with 9-pin
// on it proposes switching 9-pin off first, whatever the type; each switch
// is kept in the preferences.
TEST_F(SyncPagesPanel, MachineControlIsSwitchedFromTheSyncMenu)
{
    Conf("");
    TerminalSession morva(home.Path());
    ASSERT_TRUE(Start(morva));
    std::string out;
    ASSERT_TRUE(Walk(morva,
                     "'menu:SYNC MENU>MACHINE CONTROL>SELECT TYPE' 'page:MACH CTRL TYPE:|  9-PIN   MMC' "
                     "'keys:RIGHT,ENTER' 'notlcd:MACH CTRL TYPE:' "
                     "'menu:SYNC MENU>MACHINE CONTROL>ENABLE/DISABLE' 'page:ENABLE MMC?|    NO    YES' "
                     "'keys:RIGHT,ENTER' 'page:MMC CONTROL|MODE ENABLED' 'notlcd:MMC CONTROL'",
                     &out))
        << out;
    EXPECT_EQ(SavedAfterIdle(morva, home.Path(), "MMCEnableFlag", "00000001"), "MMCEnableFlag=00000001");
    ASSERT_TRUE(Walk(morva,
                     "'menu:SYNC MENU>MACHINE CONTROL>ENABLE/DISABLE' 'page:DISABLE MMC?|    NO    YES' "
                     "'keys:RIGHT,ENTER' 'page:MMC CONTROL|MODE DISABLED' 'notlcd:MMC CONTROL' "
                     "'menu:SYNC MENU>MACHINE CONTROL>SELECT TYPE' 'page:MACH CTRL TYPE:|  9-PIN   MMC' "
                     "'keys:LEFT,ENTER' 'notlcd:MACH CTRL TYPE:' "
                     "'menu:SYNC MENU>MACHINE CONTROL>ENABLE/DISABLE' 'page:ENABLE 9-PIN?|    NO    YES' "
                     "'keys:RIGHT,ENTER' 'page:9-PIN CONTROL|MODE ENABLED' 'notlcd:9-PIN CONTROL'",
                     &out))
        << out;
    EXPECT_EQ(SavedAfterIdle(morva, home.Path(), "SonyEnableFlag", "00000001"), "SonyEnableFlag=00000001");
    ASSERT_TRUE(Walk(morva,
                     "'menu:SYNC MENU>MACHINE CONTROL>SELECT TYPE' 'page:MACH CTRL TYPE:|  9-PIN   MMC' "
                     "'keys:RIGHT,ENTER' 'notlcd:MACH CTRL TYPE:' "
                     "'menu:SYNC MENU>MACHINE CONTROL>ENABLE/DISABLE' 'page:DISABLE 9-PIN?|    NO    YES' "
                     "'keys:RIGHT,ENTER' 'page:9-PIN CONTROL|MODE DISABLED' 'notlcd:9-PIN CONTROL'",
                     &out))
        << out;
    EXPECT_EQ(SavedAfterIdle(morva, home.Path(), "SonyEnableFlag", "00000000"), "SonyEnableFlag=00000000");
    EXPECT_EQ(SavedPreference(home.Path(), "MMCEnableFlag"), "MMCEnableFlag=00000000");
    ASSERT_TRUE(Quit(morva));
}

// The cue time page opens on the stored hundredths, a value between two
// steps or beyond the last on the nearest step within the list.
TEST_F(SyncPagesPanel, TheChaseCueTimeOpensOnTheStoredStep)
{
    const struct {
        const char *stored, *shown;
    } rows[] = {{"00000003", "     0.05 s"}, {"00000046", "     0.50 s"}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.stored);
        Conf("");
        morva::test::WritePreferences(home.Path(), {{"ChaseCueTimeFine", r.stored}});
        TerminalSession morva(home.Path());
        ASSERT_TRUE(Start(morva));
        std::string out;
        ASSERT_TRUE(Walk(morva,
                         std::string("'menu:SYNC MENU>TC SETTINGS>CHASE CUE TIME' 'page:CHASE CUE TIME:|") + r.shown +
                             "' 'keys:CANCEL' 'notlcd:CHASE CUE TIME:'",
                         &out))
            << out;
        ASSERT_TRUE(Quit(morva));
    }
}

// While the unit syncs to SMPTE timecode: the lock speed accepted as
// stored touches neither sync nor the engine; changed, the chase (which
// carries timecode sync) is stopped and started again around the engine's
// new lock speed. TC FORMAT changed to MTC leads to "TC RATE:", whose choice restarts
// sync on MTC timecode and keeps it as the reference; accepting TC FORMAT
// unchanged still leads to "TC RATE:", and its unchanged choice restarts
// nothing.
TEST_F(SyncPagesPanel, TheLockSpeedAndTheTimecodeFormatWhileSyncingToTimecode)
{
    Conf("");
    morva::test::WritePreferences(home.Path(), {{"SlaveSync", "00000001"}, {"StartUpSyncMode", "00000001"}});
    TerminalSession morva(home.Path());
    ASSERT_TRUE(Start(morva));
    ASSERT_TRUE(PrintedAfter(morva, "Start syncing to 1", 0)) << morva.Output();
    std::string out;
    size_t mark = morva.Output().size();
    ASSERT_TRUE(Walk(morva,
                     "'menu:SYNC MENU>TC SETTINGS>SMPTE LOCK SPEED' 'page:SMPTE LOCK:|  FAST   SLOW' 'keys:ENTER' "
                     "'notlcd:SMPTE LOCK:'",
                     &out))
        << out;
    ASSERT_TRUE(Walk(morva,
                     "'menu:SYNC MENU>TC SETTINGS>CHASE CUE TIME' 'lcd:CHASE CUE TIME:' 'keys:CANCEL' "
                     "'notlcd:CHASE CUE TIME:'",
                     &out))
        << out;
    EXPECT_EQ(morva.Output().find("Stop chasing", mark), std::string::npos) << morva.Output().substr(mark);
    EXPECT_EQ(morva.Output().find("SetSMPTELockSpeed", mark), std::string::npos) << morva.Output().substr(mark);

    mark = morva.Output().size();
    ASSERT_TRUE(Walk(morva,
                     "'menu:SYNC MENU>TC SETTINGS>SMPTE LOCK SPEED' 'page:SMPTE LOCK:|  FAST   SLOW' "
                     "'keys:LEFT,ENTER' 'notlcd:SMPTE LOCK:'",
                     &out))
        << out;
    EXPECT_TRUE(PrintedAfter(morva, "Stop chasing (and syncing)", mark)) << morva.Output().substr(mark);
    EXPECT_TRUE(PrintedAfter(morva, "SetSMPTELockSpeed = FAST", mark)) << morva.Output().substr(mark);
    EXPECT_TRUE(PrintedAfter(morva, "Start chasing (and syncing)", mark)) << morva.Output().substr(mark);
    EXPECT_EQ(SavedAfterIdle(morva, home.Path(), "SMPTELockSpeed", "00000000"), "SMPTELockSpeed=00000000");

    mark = morva.Output().size();
    ASSERT_TRUE(Walk(morva,
                     "'menu:SYNC MENU>TC SETTINGS>TC FORMAT' 'page:TC FORMAT:|  SMPTE   MTC' 'keys:RIGHT,ENTER' "
                     "'lcd:TC RATE:' 'keys:ENTER' 'notlcd:TC RATE:' 'notlcd:TC FORMAT:'",
                     &out))
        << out;
    EXPECT_TRUE(PrintedAfter(morva, "Stop chasing (and syncing)", mark)) << morva.Output().substr(mark);
    EXPECT_TRUE(PrintedAfter(morva, "Start syncing to 2", mark)) << morva.Output().substr(mark);
    EXPECT_TRUE(PrintedAfter(morva, "SetSynchronizer: 2", mark)) << morva.Output().substr(mark);
    EXPECT_EQ(SavedAfterIdle(morva, home.Path(), "SlaveSync", "00000002"), "SlaveSync=00000002");

    mark = morva.Output().size();
    ASSERT_TRUE(Walk(morva,
                     "'menu:SYNC MENU>TC SETTINGS>TC FORMAT' 'page:TC FORMAT:|  SMPTE   MTC' 'keys:ENTER' "
                     "'lcd:TC RATE:' 'keys:ENTER' 'notlcd:TC RATE:' 'notlcd:TC FORMAT:'",
                     &out))
        << out;
    ASSERT_TRUE(Walk(morva,
                     "'menu:SYNC MENU>TC SETTINGS>CHASE CUE TIME' 'lcd:CHASE CUE TIME:' 'keys:CANCEL' "
                     "'notlcd:CHASE CUE TIME:'",
                     &out))
        << out;
    EXPECT_EQ(morva.Output().find("Stop chasing", mark), std::string::npos) << morva.Output().substr(mark);
    EXPECT_EQ(morva.Output().find("SetSynchronizer", mark), std::string::npos) << morva.Output().substr(mark);
    ASSERT_TRUE(Quit(morva));
}

// STATIC TC OUT accepted while playing is stored and leaves the transport
// playing (a locate would stop it) through another page's visit; the idle
// save after STOP keeps it. Accepted while stopped it is stored too, and
// the transport stays stopped.
TEST_F(SyncPagesPanel, StaticTimecodeOutIsStoredWhilePlayingAndStopped)
{
    Conf("");
    morva::test::WritePreferences(home.Path(), {{"StaticSmpteOut", "00000000"}});
    TerminalSession morva(home.Path());
    ASSERT_TRUE(Start(morva));
    std::string out;
    ASSERT_TRUE(Walk(morva,
                     "'keys:PLAY' lit:49 unlit:52 "
                     "'menu:SYNC MENU>TC SETTINGS>STATIC TC OUT' 'page:STATIC TC OUT:|DISABLED ENABLED' "
                     "'keys:RIGHT,ENTER' 'notlcd:STATIC TC OUT:' "
                     "'menu:SYNC MENU>TC SETTINGS>CHASE CUE TIME' 'lcd:CHASE CUE TIME:' 'keys:CANCEL' "
                     "'notlcd:CHASE CUE TIME:' lit:49 unlit:52 'keys:STOP' lit:52 unlit:49",
                     &out))
        << out;
    EXPECT_EQ(SavedAfterIdle(morva, home.Path(), "StaticSmpteOut", "00000001"), "StaticSmpteOut=00000001");
    ASSERT_TRUE(Walk(morva,
                     "'menu:SYNC MENU>TC SETTINGS>STATIC TC OUT' 'page:STATIC TC OUT:|DISABLED ENABLED' "
                     "'keys:LEFT,ENTER' 'notlcd:STATIC TC OUT:' lit:52 unlit:49",
                     &out))
        << out;
    EXPECT_EQ(SavedAfterIdle(morva, home.Path(), "StaticSmpteOut", "00000000"), "StaticSmpteOut=00000000");
    ASSERT_TRUE(Quit(morva));
}

// A unit without the sync I/O board and without a sync card has no sync
// processor: machine control is refused and stays off.
TEST_F(SyncPagesPanel, MachineControlIsRefusedWithoutASyncProcessor)
{
    Conf("card_sync_io = 0\nsync_card = 0\n");
    TerminalSession morva(home.Path());
    ASSERT_TRUE(Start(morva));
    ASSERT_TRUE(PrintedAfter(morva, "  SyncProc : Not Installed", 0)) << morva.Output();
    std::string out;
    const size_t mark = morva.Output().size();
    ASSERT_TRUE(Walk(morva,
                     "'menu:SYNC MENU>MACHINE CONTROL>ENABLE/DISABLE' 'page:ENABLE 9-PIN?|    NO    YES' "
                     "'keys:RIGHT,ENTER' 'page:SYNC PROCESSOR|NOT INSTALLED' 'keys:ENTER' 'notlcd:SYNC PROCESSOR' "
                     "'menu:SYNC MENU>MACHINE CONTROL>ENABLE/DISABLE' 'page:ENABLE 9-PIN?|    NO    YES' "
                     "'keys:CANCEL' 'notlcd:ENABLE 9-PIN?'",
                     &out))
        << out << morva.Output().substr(mark);
    EXPECT_TRUE(PrintedAfter(morva, "CAN'T ENABLE MACHINE CONTROL: No sync processor installed", mark));
    ASSERT_TRUE(Quit(morva));
}

}  // namespace
