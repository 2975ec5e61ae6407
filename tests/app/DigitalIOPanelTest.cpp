// The digital I/O pages walked over the simulated front panel of the whole
// program, on units whose unit.conf fits the AES, TDIF and ADAT boards and
// feeds their inputs: the menu path, the lines the page opens on, the keys,
// the lines after; the effect where it lands: the track key lights while a
// pair is chosen and after the page closes, and a stored choice shown again
// when its page reopens.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>

#include "PanelPeer.h"
#include "TerminalSession.h"
#include "support/TempHome.h"

namespace {

using morva::test::kCtrlC;
using morva::test::PrintedAfter;
using morva::test::RunPeer;
using morva::test::TerminalSession;

const std::string kPrefsPanel = MORVA_SOURCE_DIR "/tests/app/scripts/prefs_panel.py ";

class DigitalIOPanel : public ::testing::Test {
protected:
    // Starts a unit with the boards and inputs of `conf` and passes the
    // start-up check.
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
        std::ofstream(home / "unit.conf") << "card_clock = 4\nfront_panel = pty\ncard_aes = 24\ncard_tdif = 24\n"
                                             "card_adat = 24\n"
                                          << lines;
    }
    ::testing::AssertionResult Walk(TerminalSession &morva, const std::string &steps, std::string *out)
    {
        return RunPeer(morva, kPrefsPanel + pty + " " + steps, out);
    }

    morva::test::TempDir home{"morva-digio"};
    std::string pty;
};

// One row per page: the path, the lines it opens on, the keys and the lines
// after (none: the same), then CANCEL.
struct Row {
    const char *path;
    const char *opens;
    const char *keys;
    const char *after;
};

void WalkRows(TerminalSession &morva, const Row *rows, size_t count,
              const std::function<::testing::AssertionResult(const std::string &, std::string *)> &walk)
{
    for (size_t i = 0; i < count; ++i) {
        const Row &r = rows[i];
        SCOPED_TRACE(std::string(r.path) + " " + r.opens);
        std::string steps = std::string("'menu:") + r.path + "' 'page:" + r.opens + "'";
        if (*r.keys)
            steps += std::string(" 'keys:") + r.keys + "'";
        if (r.after)
            steps += std::string(" 'page:") + r.after + "'";
        const std::string title = std::string(r.opens).substr(0, std::string(r.opens).find('|'));
        steps += " 'keys:CANCEL' 'notlcd:" + title + "'";
        std::string out;
        const size_t mark = morva.Output().size();
        ASSERT_TRUE(walk(steps, &out)) << out << morva.Output().substr(mark);
    }
}

TEST_F(DigitalIOPanel, TheCardPagesShowTheFittedBoardsAndTheirInputs)
{
    Conf("card_aes_in_rate = 44100\ncard_aes_in_emphasis = 50/15\ncard_tdif_in_locked = 1\n");
    TerminalSession morva(home.Path());
    ASSERT_TRUE(Start(morva));
    const Row rows[] = {
        {"I/O MENU>TDIF SETTINGS>CARD TYPE", "TDIF CARD TYPE:|  24 TRACK", "", nullptr},
        // A locked input signals no emphasis: the lock is not the emphasis.
        {"I/O MENU>TDIF SETTINGS>EMPHASIS IN", "TDIF EMPHASIS|IN:    OFF", "", nullptr},
        {"I/O MENU>AES SETTINGS>SAMPLE RATE IN", "CHNL PAIR:  1/ 2|SRATE:  44.1 kHz", "", nullptr},
        {"I/O MENU>AES SETTINGS>EMPHASIS IN", "CHNL PAIR:  1/ 2|EMPH: 50/15uS", "TRACK 7",
         "CHNL PAIR:  7/ 8|EMPH: 50/15uS"},
        {"I/O MENU>AES SETTINGS>MULTI-CHNL TYPE", "AES CARD TYPE:|  24 CHANNELS", "", nullptr},
        {"I/O MENU>DIG I/O SDQ", "DIG I/O SDQ 48K:|SINGLE", "", nullptr},
        {"I/O MENU>ADAT SETTINGS>ADAT IN CLOCK", "SYNC TO ADAT|1-24: AUTOMATIC", "", nullptr},
    };
    WalkRows(morva, rows, std::size(rows),
             [&](const std::string &steps, std::string *out) { return Walk(morva, steps, out); });

    // TRACK 5 picks pair 5/6 and lights both keys; the lights go back to
    // the controller when the page closes.
    std::string out;
    ASSERT_TRUE(Walk(morva,
                     "'menu:I/O MENU>AES SETTINGS>SAMPLE RATE IN' 'page:CHNL PAIR:  1/ 2|SRATE:  44.1 kHz' "
                     "'keys:TRACK 5' 'page:CHNL PAIR:  5/ 6|SRATE:  44.1 kHz' lit:5 lit:6 unlit:1 unlit:7 "
                     "'keys:ENTER' 'notlcd:CHNL PAIR:' unlit:5 unlit:6",
                     &out))
        << out;
    ASSERT_TRUE(Quit(morva));
}

// Each error code of the AES receiver on the status line; code 4 is no
// error to the chip's driver (its channel status is read), so the page
// shows the input's rate.
TEST_F(DigitalIOPanel, TheAesStatusShowsTheReceiversError)
{
    const struct {
        const char *error, *line;
    } rows[] = {
        {"2", "CONFIDENCE ERROR"}, {"3", " SLIP SMPL ERROR"}, {"4", "SRATE:    48 kHz"},
        {"5", " PARITY ERROR"},    {"6", " BIPHASE ERROR"},   {"7", " NO LOCK ERROR"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.line);
        Conf(std::string("card_aes_in_error = ") + r.error + "\n");
        TerminalSession morva(home.Path());
        ASSERT_TRUE(Start(morva));
        std::string out;
        ASSERT_TRUE(Walk(morva,
                         std::string("'menu:I/O MENU>AES SETTINGS>SAMPLE RATE IN' 'page:CHNL PAIR:  1/ 2|") + r.line +
                             "' 'keys:CANCEL' 'notlcd:CHNL PAIR:'",
                         &out))
            << out;
        ASSERT_TRUE(Quit(morva));
    }
}

// The input page refuses a card that is not fitted and stays; S/PDIF and
// then AES/EBU are chosen and the page opens on them again. The two-channel
// input is applied at once: the engine finds the professional stream the
// unit's AES source sends illegal for an S/PDIF input and says so. The ADAT
// input width steps through "-0", "00", "+0" and the page reopens on "+0".
TEST_F(DigitalIOPanel, TheInputChoiceAndTheAdatWidthsOverThePanel)
{
    Conf("");
    TerminalSession morva(home.Path());
    ASSERT_TRUE(Start(morva));
    std::string out;
    ASSERT_TRUE(Walk(morva,
                     "'menu:I/O MENU>DIG IN FORMAT' 'page:DIG IN FORMAT:|NONE (ANALOGUE)' "
                     "'keys:DOWN,DOWN,DOWN,DOWN,DOWN,DOWN' 'page:DIG IN FORMAT:|MADI' 'keys:ENTER' "
                     "'page:NO MADI CARD|INSTALLED' 'keys:ENTER' 'page:DIG IN FORMAT:|MADI' "
                     "'keys:UP,UP,UP,UP' 'page:DIG IN FORMAT:|S/PDIF  2-CH' 'keys:ENTER' "
                     "'page:AES/EBU ILLEGAL|PRESS ANY BUTTON' 'keys:ENTER' 'notlcd:AES/EBU ILLEGAL'",
                     &out))
        << out << morva.Output();
    EXPECT_EQ(morva::test::SavedAfterIdle(morva, home.Path(), "DigitalFormat", "00000003"), "DigitalFormat=00000003");
    ASSERT_TRUE(Walk(morva,
                     "'menu:I/O MENU>DIG IN FORMAT' 'page:DIG IN FORMAT:|S/PDIF  2-CH' 'keys:UP' "
                     "'page:DIG IN FORMAT:|AES/EBU 2-CH' 'keys:ENTER' 'notlcd:DIG IN FORMAT:' "
                     "'menu:I/O MENU>DIG 2-CH OUTPUT' 'page:DIG 2-CH OUTPUT:| AES/EBU S/PDIF' 'keys:CANCEL' "
                     "'notlcd:DIG 2-CH OUTPUT:'",
                     &out))
        << out << morva.Output();
    EXPECT_EQ(morva::test::SavedAfterIdle(morva, home.Path(), "DigitalFormat", "00000002"), "DigitalFormat=00000002");
    ASSERT_TRUE(Walk(morva,
                     "'menu:I/O MENU>ADAT SETTINGS>ADAT IN WIDTH' 'page:1-24 IN WIDTH:| A=00 B=00 C=00' "
                     "'keys:-' 'page:1-24 IN WIDTH:| A=-0 B=00 C=00' 'keys:+' 'page:1-24 IN WIDTH:| A=00 B=00 C=00' "
                     "'keys:+' 'page:1-24 IN WIDTH:| A=+0 B=00 C=00' 'keys:ENTER' 'notlcd:1-24 IN WIDTH:' "
                     "'menu:I/O MENU>ADAT SETTINGS>ADAT IN WIDTH' 'page:1-24 IN WIDTH:| A=+0 B=00 C=00' "
                     "'keys:CANCEL' 'notlcd:1-24 IN WIDTH:'",
                     &out))
        << out;
    // Fibre A's pulse: "+0" is the long form (48) of length 0.
    EXPECT_EQ(morva::test::SavedAfterIdle(morva, home.Path(), "AdatInExtendPulseA", "00000030"),
              "AdatInExtendPulseA=00000030");
    EXPECT_EQ(morva::test::SavedPreference(home.Path(), "AdatInExtendDelayA"), "AdatInExtendDelayA=00000000");
    ASSERT_TRUE(Quit(morva));
}

// The TDIF output emphasis shared with the other outputs: a stored 50/15
// reads as ON, and ON accepted stores J.17 (0).
TEST_F(DigitalIOPanel, TheTdifOutputEmphasisReadsAndStoresTheSharedSetting)
{
    Conf("");
    morva::test::WritePreferences(home.Path(), {{"DigitalOutEmphasis", "00000001"}});
    TerminalSession morva(home.Path());
    ASSERT_TRUE(Start(morva));
    std::string out;
    ASSERT_TRUE(Walk(morva,
                     "'menu:I/O MENU>TDIF SETTINGS>EMPHASIS OUT' 'page:TDIF EMPHASIS|OUT:  OFF  ON' 'keys:ENTER' "
                     "'notlcd:TDIF EMPHASIS'",
                     &out))
        << out;
    EXPECT_EQ(morva::test::SavedAfterIdle(morva, home.Path(), "DigitalOutEmphasis", "00000000"),
              "DigitalOutEmphasis=00000000");
    ASSERT_TRUE(Quit(morva));
}

// The ADAT timing reaches the chip (registers 48 to 57, logged by the
// simulated chip) only while ADAT is the chosen input: a width stepped with
// the analogue input writes nothing; ADAT chosen writes the stored timing,
// and each step after it writes the fibre's register at once.
TEST_F(DigitalIOPanel, TheAdatWidthsReachTheChipWhileAdatIsTheInput)
{
    Conf("card_chip_log = 48-57\n");
    TerminalSession morva(home.Path());
    ASSERT_TRUE(Start(morva));
    std::string out;
    size_t mark = morva.Output().size();
    ASSERT_TRUE(Walk(morva,
                     "'menu:I/O MENU>ADAT SETTINGS>ADAT IN WIDTH' 'page:1-24 IN WIDTH:| A=00 B=00 C=00' "
                     "'keys:-' 'page:1-24 IN WIDTH:| A=-0 B=00 C=00' 'keys:ENTER' 'notlcd:1-24 IN WIDTH:' "
                     "'menu:I/O MENU>DIG IN FORMAT' 'page:DIG IN FORMAT:|NONE (ANALOGUE)' 'keys:CANCEL' "
                     "'notlcd:DIG IN FORMAT:'",
                     &out))
        << out;
    EXPECT_EQ(morva.Output().find("SIM: chip 1: register", mark), std::string::npos) << morva.Output().substr(mark);

    mark = morva.Output().size();
    ASSERT_TRUE(Walk(morva,
                     "'menu:I/O MENU>DIG IN FORMAT' 'page:DIG IN FORMAT:|NONE (ANALOGUE)' "
                     "'keys:DOWN,DOWN,DOWN,DOWN' 'page:DIG IN FORMAT:|ADAT' 'keys:ENTER' 'notlcd:DIG IN FORMAT:'",
                     &out))
        << out << morva.Output().substr(mark);
    EXPECT_TRUE(PrintedAfter(morva, "SIM: chip 1: register 48 = 0x20", mark)) << morva.Output().substr(mark);
    EXPECT_EQ(morva::test::SavedAfterIdle(morva, home.Path(), "DigitalFormat", "00000004"), "DigitalFormat=00000004");

    struct Step {
        const char *key, *shown, *written;
    } steps[] = {
        {"+", " A=00 B=00 C=00", "SIM: chip 1: register 48 = 0x00"},
        {"+", " A=+0 B=00 C=00", "SIM: chip 1: register 48 = 0x30"},
    };
    ASSERT_TRUE(Walk(morva, "'menu:I/O MENU>ADAT SETTINGS>ADAT IN WIDTH' 'page:1-24 IN WIDTH:| A=-0 B=00 C=00'", &out))
        << out;
    for (const Step &st : steps) {
        SCOPED_TRACE(st.shown);
        mark = morva.Output().size();
        ASSERT_TRUE(Walk(morva, std::string("'keys:") + st.key + "' 'page:1-24 IN WIDTH:|" + st.shown + "'", &out))
            << out;
        EXPECT_TRUE(PrintedAfter(morva, st.written, mark)) << morva.Output().substr(mark);
    }
    ASSERT_TRUE(Walk(morva, "'keys:ENTER' 'notlcd:1-24 IN WIDTH:'", &out)) << out;
    ASSERT_TRUE(Quit(morva));
}

}  // namespace
