// The project's format, counter and start pages on the running recorder,
// worked by the python peer of the simulated front panel: on the fresh,
// empty project the start is set one hour later, the bit resolution to 16
// bits and the sample rate to 44.1 kHz; a take recorded then is a 16-bit
// 44100 Hz file (sndfile-info of the take copied off the disk image); with
// the take the format page refuses and the next take is still 16 bits.
// DISPLAY chooses feet and frames for the root page's counter, and the
// start survives a restart.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "DiskFiles.h"
#include "PanelPeer.h"
#include "TerminalSession.h"
#include "support/TempHome.h"

namespace {

using morva::test::kCtrlR;
using morva::test::kCtrlS;
using morva::test::kF1;
using morva::test::Press;
using morva::test::Shell;
using morva::test::Tap;
using morva::test::Taps;
using morva::test::TerminalSession;
constexpr auto Peer = morva::test::RunPanelPeer;

// From the root page to the project menu's entry `downs` below its first,
// whose name is `entry`, and ENTER on it.
std::string ProjectEntry(int downs, const std::string &entry)
{
    return Tap("MENU/PREV") + " 'lcd:MAIN MENU:' 'send:strip 1 0' 'lcd1:SYSTEM MENU'" + Taps("DOWN", 5) +
           " 'lcd1:PROJECT MENU'" + Tap("ENTER") + " 'lcd:MAIN/PROJ MENU:' 'send:strip 1 0' 'lcd1:GOTO PROJECT'" +
           Taps("DOWN", downs) + " 'lcd1:" + entry + "'" + Tap("ENTER");
}

// Every take on the disk image, copied off it, as sndfile-info reads it.
std::vector<std::string> TakeInfos(morva::test::TempDir &home)
{
    const std::string image = home / "devices/disk0.img";
    std::vector<std::string> infos;
    for (const auto &file : morva::test::AudioFiles(image)) {
        const std::string copy = home / ("copy-" + file.first);
        int status = 0;
        const std::string said =
            Shell("MTOOLS_SKIP_CHECK=1 mcopy -n -i '" + image + "@@16384' ::/AUDIO/" + file.first + " '" + copy + "'",
                  &status);
        infos.push_back(status == 0 ? Shell("sndfile-info '" + copy + "'", &status) : "no copy: " + said);
    }
    return infos;
}

// A 16-bit take at 44100 Hz that is not silence.
::testing::AssertionResult SixteenBitsAt44k(const std::string &info)
{
    static const std::regex width(R"(Bit Width\s*:\s*16\b)"), rate(R"(Sample Rate\s*:\s*44100\b)"),
        peak(R"(Signal Max\s*:\s*([0-9]+))");
    std::smatch max;
    if (std::regex_search(info, width) && std::regex_search(info, rate) && std::regex_search(info, max, peak) &&
        std::stol(max[1]) > 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << info;
}

TEST(ProjectFormatPanel, ResolutionRateDisplayAndStartOnThePanel)
{
    morva::test::TempDir home("morva-format");
    std::ofstream(home / "unit.conf") << "card_clock = 4\nfront_panel = pty\n";
    std::string after;  // the start time set, as the page shows it
    {
        TerminalSession morva(home.Path());
        ASSERT_TRUE(morva.Started());
        const std::string pty = morva::test::PanelPath(morva);
        ASSERT_FALSE(pty.empty()) << morva.Output();
        std::string root, out;
        ASSERT_TRUE(morva::test::PassSystemCheck(morva, pty, &root));

        // 16 bits, then 44.1 kHz.
        ASSERT_TRUE(Peer(morva, pty,
                         ProjectEntry(7, "BIT RESOLUTION") + " 'lcd:BIT RESOLUTION:'" + Tap("DOWN") +
                             " 'lcd1:   16-BIT PCM'" + Tap("ENTER") + " 'notlcd:BIT RESOLUTION:'",
                         &out))
            << morva.Output();
        ASSERT_TRUE(Peer(morva, pty,
                         ProjectEntry(6, "SAMPLE RATE") + " 'lcd:SAMPLE RATE:' 'lcd1:  48      KHz'" + Taps("DOWN", 2) +
                             " 'lcd1:  44.1    KHz'" + Tap("ENTER") + " 'notlcd:SAMPLE RATE:'",
                         &out))
            << morva.Output();

        // START TIME on the empty project (at its rate now: the start is kept
        // in samples): hours typed one higher, ENTER, no question.
        ASSERT_TRUE(Peer(morva, pty, ProjectEntry(10, "START TIME") + " 'lcd:SET START TIME:'", &out))
            << morva.Output();
        const std::string before = out.substr(out.rfind("|SET START TIME:") + 18, 11);
        ASSERT_EQ(before.size(), 11u) << out;
        const int hour = std::stoi(before.substr(0, 2)) + 1;
        after = (hour < 10 ? "0" : "") + std::to_string(hour) + before.substr(2);
        std::string typed;
        for (char ch : after)
            if (ch >= '0' && ch <= '9')
                typed += Tap(std::string(1, ch));
        ASSERT_TRUE(
            Peer(morva, pty, typed + " 'lcd1:" + after + "'" + Tap("ENTER") + " 'notlcd:SET START TIME:'", &out))
            << morva.Output();

        // A take on track 1.
        ASSERT_TRUE(Press(morva, std::string(kF1) + kCtrlR, {"ARM=000001", "Go: FOR"}));
        ASSERT_TRUE(Press(morva, kCtrlS, {"STOP EXEC", "Cue complete"}));

        // With the take the format stays: 24 bits refused.
        ASSERT_TRUE(Peer(morva, pty,
                         ProjectEntry(7, "BIT RESOLUTION") + " 'lcd:BIT RESOLUTION:' 'lcd1:   16-BIT PCM'" + Tap("UP") +
                             " 'lcd1:   24-BIT PCM'" + Tap("ENTER") +
                             " 'lcd:AUDIO RECORDED' 'lcd1:CAN'\\''T CHANGE FMT'" + Tap("CANCEL") +
                             " 'notlcd:AUDIO RECORDED'",
                         &out))
            << morva.Output();

        // DISPLAY: feet and frames on the root page's counter.
        ASSERT_TRUE(Peer(morva, pty,
                         Tap("DISPLAY") + " 'lcd:DISPLAY MODE:'" + Taps("UP", 3) + " 'lcd1:FEET / FRAMES'" +
                             Tap("ENTER") + " 'notlcd:DISPLAY MODE:' lcd:Feet",
                         &out))
            << morva.Output();
        ASSERT_TRUE(morva::test::Quit(morva));
    }
    std::vector<std::string> takes = TakeInfos(home);
    ASSERT_EQ(takes.size(), 1u);
    EXPECT_TRUE(SixteenBitsAt44k(takes[0]));

    // The next start: the start time as it was set (ENTER on the same start
    // changes nothing and closes the menus); a second take is still 16 bits.
    {
        TerminalSession morva(home.Path());
        ASSERT_TRUE(morva.Started());
        const std::string pty = morva::test::PanelPath(morva);
        ASSERT_FALSE(pty.empty()) << morva.Output();
        std::string root, out;
        ASSERT_TRUE(morva::test::PassSystemCheck(morva, pty, &root));
        ASSERT_TRUE(Peer(morva, pty,
                         ProjectEntry(10, "START TIME") + " 'lcd:SET START TIME:' 'lcd1:" + after + "'" + Tap("ENTER") +
                             " 'notlcd:SET START TIME:' notlcd:MAIN",
                         &out))
            << morva.Output();
        ASSERT_TRUE(Press(morva, std::string(kF1) + kCtrlR, {"ARM=000001", "Go: FOR"}));
        ASSERT_TRUE(Press(morva, kCtrlS, {"STOP EXEC", "Cue complete"}));
        ASSERT_TRUE(morva::test::Quit(morva));
    }
    takes = TakeInfos(home);
    ASSERT_EQ(takes.size(), 2u);
    for (const std::string &info : takes)
        EXPECT_TRUE(SixteenBitsAt44k(info));
}

}  // namespace
