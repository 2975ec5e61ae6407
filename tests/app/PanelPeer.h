// Python peers of the simulated front panel, run beside a recorder started
// under a pseudo-terminal (TerminalSession.h).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "TerminalSession.h"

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

}  // namespace morva::test
