// The service pages on the running recorder with /IODEBUG typed on the
// panel, worked by the python peer of the simulated front panel: a DSP
// memory word written and read back (the simulated card's memory holds
// it), the interface chip's OUT after an IN, the MADI card's version
// register, the key test with every key of the attached remote unit's
// table pressed by name (the simulated bus answers as the second model:
// 168 keys; the first model's 111 are walked in the dialog tests), the LED test's lights as the simulated panel reports
// them, and the input level of the simulated card's sine.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "PanelPeer.h"
#include "TerminalSession.h"
#include "panel/Buttons.h"
#include "panel/QuelTables.h"
#include "support/TempHome.h"

namespace {

using morva::test::RunPeer;
using morva::test::TerminalSession;

const std::string kPrefsPanel = MORVA_SOURCE_DIR "/tests/app/scripts/prefs_panel.py ";

// The codes of the last "lights:" answer the peer printed.
std::set<unsigned> LastLights(const std::string &out)
{
    const size_t at = out.rfind("lights: ");
    std::set<unsigned> codes;
    if (at == std::string::npos)
        return codes;
    std::istringstream words(out.substr(at + 8, out.find('\n', at) - at - 8));
    std::string word;
    words >> word;  // the answer's own word
    while (words >> word)
        if (std::isdigit(static_cast<unsigned char>(word[0])))
            codes.insert(unsigned(std::stoul(word)));
    return codes;
}

class ServicePagesPanel : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::ofstream(home.Path() + "/unit.conf")
            << "card_clock = 4\nfront_panel = pty\nremote_panel_0 = sim\nsync_card = 1\nmadi_card = 1\n"
               "card_chip_log = 32\ncard_input = sine\ncard_input_level = 0.5\n";
    }
    ::testing::AssertionResult Walk(TerminalSession &morva, const std::string &steps, std::string *out)
    {
        return RunPeer(morva, kPrefsPanel + pty + " " + steps, out);
    }
    morva::test::ScopedUnitHome home;
    std::string pty;
};

TEST_F(ServicePagesPanel, RegistersKeysLightsAndInputLevelFromThePanel)
{
    TerminalSession morva(home.Path());
    ASSERT_TRUE(morva.Started());
    pty = morva::test::PanelPath(morva);
    ASSERT_FALSE(pty.empty()) << morva.Output();
    std::string root;
    ASSERT_TRUE(morva::test::PassSystemCheck(morva, pty, &root));
    const std::string toRoot = "'clear:" + root + "' ";
    std::string out;
    size_t mark = morva.Output().size();
    ASSERT_TRUE(RunPeer(morva,
                        MORVA_SOURCE_DIR "/tests/app/scripts/panel_peer.py " + pty + " " +
                            morva::test::OptionLineSteps("IODEBUG"),
                        &out));
    ASSERT_TRUE(morva.WaitFor("MORVA_ioDebugFlag = 1", mark)) << morva.Output().substr(mark);
    const std::string diag = "'menu:DIAGNOSTICS MENU>";

    // A DSP memory word: written at X:000010H, read back from the card.
    {
        SCOPED_TRACE("PELLUCOR");
        mark = morva.Output().size();
        ASSERT_TRUE(Walk(morva,
                         toRoot + diag + "WRITE PELLUCOR' 'page:WRITE  X:000000H|   VALUE:000000H' " +
                             "'keys:RIGHT,1,0,RIGHT,1,2,3,4,5,6,ENTER' 'keys:CANCEL' " + toRoot + diag +
                             "READ PELLUCOR' 'page:READ   X:000010H|   VALUE:xxxxxxH' 'keys:ENTER' "
                             "'page:READ   X:000010H|   VALUE:123456H' 'keys:ENTER,CANCEL'",
                         &out))
            << out;
        EXPECT_TRUE(morva.WaitFor("Write Pellucor( X:000010H ) = 123456H", mark)) << morva.Output().substr(mark);
        EXPECT_TRUE(morva.WaitFor("Read Pellucor( X:000010H ) = 123456H", mark)) << morva.Output().substr(mark);
    }

    // The chip: OUT after IN opens on the register read and FF; 1A0H goes
    // to the driver whole and is logged with four digits (the simulated
    // chip keeps 7-bit register numbers: its log shows register 32).
    {
        SCOPED_TRACE("OLFIN");
        mark = morva.Output().size();
        ASSERT_TRUE(Walk(morva,
                         toRoot + diag + "IN OLFIN' 'page:IN OLFN: 000H|  VALUE:  xxH' 'keys:1,A,0,ENTER,CANCEL' " +
                             toRoot + diag + "OUT OLFIN' 'page:OUT OLFN: 1a0H|   VALUE:  ffH' " +
                             "'keys:RIGHT,5,A,ENTER,CANCEL'",
                         &out))
            << out;
        EXPECT_TRUE(morva.WaitFor("OLFIN IN( 01a0H ) = ", mark)) << morva.Output().substr(mark);
        EXPECT_TRUE(morva.WaitFor("OLFIN OUT( 01a0H ) = 5aH", mark)) << morva.Output().substr(mark);
        EXPECT_TRUE(morva.WaitFor("register 32 = 0x5a", mark)) << morva.Output().substr(mark);
    }

    // The MADI card's version register.
    {
        SCOPED_TRACE("ZR5");
        mark = morva.Output().size();
        ASSERT_TRUE(Walk(morva,
                         toRoot + diag + "READ ZR5 REG' 'page:READ TQ8 S:0000H| VALUE:xxxxxxxxH' " +
                             "'keys:M,RIGHT,F,ENTER' 'notlcd1: VALUE:xxxxxxxxH' 'keys:CANCEL'",
                         &out))
            << out;
        EXPECT_TRUE(morva.WaitFor("Read MADI( 000fH ) = ", mark)) << morva.Output().substr(mark);
    }

    // The key test: TRACK 1 twice counts once; every key of the table by
    // name ends it; SHIFT held with CANCEL ends it at once, CANCEL alone is
    // a key.
    {
        SCOPED_TRACE("KEY TEST");
        std::string keys;
        for (unsigned code : quel::M_QuelIIButtonTable())
            keys += std::string(keys.empty() ? "" : ",") + Buttons::Name(code);
        ASSERT_TRUE(Walk(morva,
                         toRoot + diag + "KEY TEST' 'page:168/168 REMAIN|001:TRACK 1' 'keys:TRACK 1,TRACK 1' " +
                             "'page:167/168 REMAIN|002:TRACK 2' 'keys:" + keys + "' " +
                             "'page:ALL KEYS TEST OK|PRESS ANY BUTTON' 'keys:ENTER' " + toRoot + diag +
                             "KEY TEST' 'page:168/168 REMAIN|001:TRACK 1' 'keys:CANCEL' " +
                             "'page:167/168 REMAIN|001:TRACK 1' 'send:press SHIFT' 'keys:CANCEL' "
                             "'send:release SHIFT' 'notlcd:167/168'",
                         &out))
            << out;
    }

    // The LED test: ALL ON lights every light of the table, ALL OFF none.
    {
        SCOPED_TRACE("LED TEST");
        std::set<unsigned> table;
        for (const auto &row : quel::M_QuelII_LEDTables())
            table.insert(row.begin(), row.end());
        ASSERT_TRUE(Walk(morva, toRoot + diag + "LED TEST' 'lcd:LEDS: ALL ON' 'keys:STOP' 'sleep:0.5' 'lights'", &out))
            << out;
        std::set<unsigned> lit = LastLights(out);
        for (unsigned code : table)
            EXPECT_TRUE(lit.count(code)) << Buttons::Name(code) << " dark in ALL ON: " << out;
        ASSERT_TRUE(Walk(morva, "'keys:STOP' 'lcd:LEDS: ALL OFF' 'sleep:0.5' 'lights' 'keys:CANCEL'", &out)) << out;
        lit = LastLights(out);
        for (unsigned code : table)
            EXPECT_FALSE(lit.count(code)) << Buttons::Name(code) << " lit in ALL OFF: " << out;
    }

    // The input level of the card's sine at half scale: -6.02 dBFS. The
    // card meters an input while it rolls and the track monitors it: track
    // 1 armed (TRACK 1 on the root page), PLAY on the page.
    {
        SCOPED_TRACE("SHOW AUDIO LEVEL");
        mark = morva.Output().size();
        ASSERT_TRUE(Walk(morva,
                         toRoot + "'keys:AUTO INPUT,TRACK 1' 'sleep:1' " + diag +
                             "SHOW AUDIO LEVEL' 'lcd:TRACK: 01   dBFS' 'keys:PLAY' 'sleep:1.5' 'lcd:TRACK'",
                         &out))
            << out;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(\|PEAK: ([-+][0-9.]+) *\|)")))
            << out << morva.Output().substr(mark);
        EXPECT_NEAR(std::stod(m[1]), -6.02, 0.1) << out;
        ASSERT_TRUE(Walk(morva, "'keys:RIGHT,D' 'sleep:0.5' 'lcd:TRACK'", &out)) << out;
        ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(\|PEAK:  ([0-9]{8}) \|)"))) << out;
        EXPECT_NEAR(20 * std::log10(std::stod(m[1]) / 8388607.0), -6.02, 0.1) << out;
        ASSERT_TRUE(Walk(morva, "'keys:STOP,CANCEL'", &out)) << out;
    }
}

}  // namespace
