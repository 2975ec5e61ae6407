// Python peers of the simulated front panel, run beside a recorder started
// under a pseudo-terminal (TerminalSession.h).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "TerminalSession.h"
#include "control/StateFiles.h"

namespace morva::test {

// Waits for start-up to name the panel's pseudo-terminal and mount disk 0;
// the terminal's path, empty when it never came.
inline std::string PanelPath(TerminalSession &morva)
{
    const std::string announce = "Panel: simulated front panel on ";
    if (!morva.WaitFor(announce) || !morva.WaitFor("Disk 0: audio volume"))
        return {};
    const size_t at = morva.Output().find(announce) + announce.size();
    return morva.Output().substr(at, morva.Output().find_first_of("\r\n", at) - at);
}

// The panel peer's steps for a press and release of `key` (a key name of
// the panel table), once or `n` times.
inline std::string Tap(const std::string &key) { return " 'send:press " + key + "' 'send:release " + key + "'"; }

inline std::string Taps(const std::string &key, int n)
{
    std::string steps;
    for (int i = 0; i < n; ++i)
        steps += Tap(key);
    return steps;
}

// Runs `/usr/bin/python3 ARGS` while the recorder's own output is read on
// (so its log never stalls it); the peer's output, and whether it passed.
inline ::testing::AssertionResult RunPeer(TerminalSession &morva, const std::string &args, std::string *output)
{
    int status = -1;
    auto peer = std::async(std::launch::async, [&] { return Shell("/usr/bin/python3 " + args, &status); });
    while (peer.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        (void)morva.WaitFor("\x01 never printed", morva.Output().size(), 1);
    *output = peer.get();
    if (status != 0)
        return ::testing::AssertionFailure() << *output;
    return ::testing::AssertionSuccess();
}

// Runs the panel peer (scripts/panel_peer.py) on `pty` with the steps.
inline ::testing::AssertionResult RunPanelPeer(TerminalSession &morva, const std::string &pty, const std::string &steps,
                                               std::string *output)
{
    return RunPeer(morva, MORVA_SOURCE_DIR "/tests/app/scripts/panel_peer.py " + pty + " " + steps, output);
}

// The last LCD line 0 the panel peer settled on, in its output.
inline std::string LastLine0(const std::string &output)
{
    const size_t at = output.rfind("lcd: |");
    if (at == std::string::npos)
        return {};
    return output.substr(at + 6, output.find('|', at + 6) - at - 6);
}

// The start-up system check runs by itself: it mounts the disks, loads the
// project and logs its end, and the root page is on top once the check's
// work is done (keys given meanwhile wait for it).
inline ::testing::AssertionResult StartupDone(TerminalSession &morva) { return AcceptStartUpCheck(morva); }

// The panel peer's steps after StartupDone: the LCD the root page shows.
inline std::string PassSystemCheckSteps() { return "lcd:"; }

// The panel peer's steps that type a run-time option line: "#" with SHIFT
// held starts it, the letter keys (named by their letters) fill it, ENTER
// hands it to the option parser.
inline std::string OptionLineSteps(const std::string &word)
{
    std::string steps = "'send:press SHIFT' 'send:press #' 'send:release #' 'send:release SHIFT'";
    for (char letter : word)
        steps += Tap(std::string(1, letter));
    return steps + Tap("ENTER");
}

// Waits for the system check to end; the first line of the page that
// follows it (the root page), read on the panel at `pty`, in *root.
inline ::testing::AssertionResult PassSystemCheck(TerminalSession &morva, const std::string &pty, std::string *root)
{
    if (::testing::AssertionResult done = StartupDone(morva); !done)
        return done;
    std::string out;
    if (::testing::AssertionResult passed = RunPanelPeer(morva, pty, PassSystemCheckSteps(), &out); !passed)
        return passed << morva.Output();
    *root = LastLine0(out);
    return ::testing::AssertionSuccess();
}

// Writes the preferences file of the application folder in `home`: the
// reset record in text form, at the present version, with each given key's
// eight hex digits replaced.
inline void WritePreferences(const std::string &home, const std::vector<std::pair<std::string, std::string>> &values)
{
    std::ifstream in(MORVA_SOURCE_DIR "/tests/model/data/prefs_reset.txt");
    std::stringstream text;
    text << in.rdbuf();
    std::string prefs = text.str();
    char version[16];
    std::snprintf(version, sizeof version, "%08lx", statefiles::kPrefsVersion);
    std::vector<std::pair<std::string, std::string>> all = values;
    all.emplace_back("VersionNumber", version);
    for (const auto &[key, value] : all)
        prefs.replace(prefs.find(key + "=") + key.size() + 1, 8, value);
    std::filesystem::create_directories(home + "/home/morva");
    std::ofstream(home + "/home/morva/PREFS.TXT") << prefs;
}

// Waits until the program has printed `line` after `mark` (a single wait
// ends at the program's next quiet moment), for two minutes at the most.
inline bool PrintedAfter(TerminalSession &morva, const std::string &line, size_t mark)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline)
        if (morva.WaitFor(line, mark, 1))
            return true;
    return false;
}

// "KEY=VALUE" of the preferences file saved in `home` ("" when the key is
// not there).
inline std::string SavedPreference(const std::string &home, const std::string &key)
{
    std::stringstream file;
    file << std::ifstream(home + "/home/morva/PREFS.TXT").rdbuf();
    const std::string text = file.str();
    const size_t at = text.find("\n" + key + "=");
    if (at == std::string::npos)
        return "";
    return text.substr(at + 1, text.find_first_of("\r\n", at + 1) - at - 1);
}

// Waits until the controller's idle save has written `key=value` into the
// preferences file; what the file holds for the key then.
inline std::string SavedAfterIdle(TerminalSession &morva, const std::string &home, const std::string &key,
                                  const std::string &value)
{
    const std::string want = key + "=" + value;
    // A single wait ends at the program's next quiet moment, which a busy
    // program (a running transport logs on) may not have: the limit is the
    // whole wait's.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (SavedPreference(home, key) != want && std::chrono::steady_clock::now() < deadline)
        (void)morva.WaitFor("\x01 never printed", morva.Output().size(), 1);
    return SavedPreference(home, key);
}

}  // namespace morva::test
