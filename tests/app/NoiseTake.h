// A unit home whose card hears two noise channels (white on input 1, pink
// on input 2) in real time, and a take of them on tracks 1 and 2 made from
// the keyboard: the start of the panel walks that judge what the archiver
// writes from a take.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "PanelPeer.h"
#include "TerminalSession.h"
#include "support/TempHome.h"

namespace morva::test {

// input.wav (14 s, 24-bit stereo at 48 kHz) and unit.conf in `home`. The
// card clock runs in real time: a faster one may drop periods on a loaded
// host, and the judges compare sample for sample.
inline ::testing::AssertionResult MakeNoiseHome(const TempDir &home)
{
    int status = 0;
    const std::string made = Shell("sox -n -r 48000 -b 24 -c 2 '" + std::string(home / "input.wav") +
                                       "' synth 14 whitenoise pinknoise vol 0.5",
                                   &status);
    if (status != 0)
        return ::testing::AssertionFailure() << made;
    std::ofstream(home / "unit.conf") << "card_clock = 1\nfront_panel = pty\ncard_input = file\n"
                                         "card_input_file = input.wav\ncard_output_file = output.wav\n";
    return ::testing::AssertionSuccess();
}

// Once the start-up check has ended: the root page on the panel at `pty`,
// then about `seconds` recorded on tracks 1 and 2 from the keyboard.
inline ::testing::AssertionResult RecordNoiseTake(TerminalSession &morva, const std::string &pty, int seconds)
{
    if (::testing::AssertionResult done = StartupDone(morva); !done)
        return done;
    std::string out;
    if (::testing::AssertionResult root = RunPanelPeer(morva, pty, PassSystemCheckSteps(), &out); !root)
        return root << morva.Output();
    if (::testing::AssertionResult armed =
            Press(morva, std::string(kF1) + "\x1bOQ" + kCtrlR, {"ARM=000003", "Go: FOR"});
        !armed)
        return armed;
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    return Press(morva, kCtrlS, {"STOP EXEC", "Cue complete"});
}

}  // namespace morva::test
