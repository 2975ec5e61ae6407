// The simulated front panel inside the recorder's process: a message a
// task posts shows on the panel's LCD, as a python peer on the
// pseudo-terminal reads it, until the peer presses a key. The dialog
// manager is not scheduled: the test thread runs its queue as its task
// would while the peer works.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "dialog/Dialog.h"
#include "dialog/DialogManager.h"
#include "panel/Buttons.h"
#include "panel/MorvaEvent.h"
#include "remote/Display.h"
#include "rtx/RTXQueue.h"
#include "rtx/TickFixture.h"
#include "shell/SimPanel.h"
#include "support/TempHome.h"

namespace {

// The page under the messages: it writes its name on the LCD whenever it
// is shown again.
class Root : public Dialog {
public:
    Root() : Dialog(0, 0, 0) {}
    void Refresh() override
    {
        Dialog::Refresh();
        theDisplay->Lcd()->Clear();
        theDisplay->Lcd()->WriteString(0, 0, "ROOT PAGE", 1);
    }
    void Initialize() override
    {
        Dialog::Initialize();
        Refresh();
    }
};

std::string RunPeer(const std::string &pty, const std::string &steps, int *status)
{
    std::string out;
    const std::string command =
        "/usr/bin/python3 " MORVA_SOURCE_DIR "/tests/app/scripts/panel_peer.py " + pty + " " + steps + " 2>&1";
    FILE *p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
        out.append(buffer, n);
    *status = pclose(p);
    return out;
}

class SimPanel : public morva::test::TickTest {};

TEST_F(SimPanel, AMessageShowsOnThePanelUntilTheUserPressesAKey)
{
    morva::test::ScopedUnitHome home;
    {
        std::ofstream conf(home.Path() + "/unit.conf");
        conf << "front_panel = pty\n";
    }
    Buttons::Init();
    Display display(nullptr);
    DialogManager manager;
    manager.PushDialog(new Root);
    MORVA_StartSimPanel();
    const std::string pty = MORVA_SimPanelPath();
    ASSERT_EQ(pty.rfind("/dev/pts/", 0), 0u) << pty;

    // A task posts a message; the next tick shows it.
    std::thread([&] { manager.Message("DISK MIRROR CANT", "KEEP UP", 0); }).join();
    manager.HandleEvent(MorvaEvent(DialogManager::kTickEvent, 0, 0, 0));

    int status = -1;
    auto peer = std::async(std::launch::async, [&] {
        return RunPeer(pty,
                       "lcd:DISK\\ MIRROR\\ CANT lcd1:KEEP\\ UP 'send:press PLAY' 'send:release PLAY' "
                       "'lcd:ROOT PAGE'",
                       &status);
    });
    // The dialog task's part: every event the peer queues.
    while (peer.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
        RTXMessage m;
        while (RTXQueue::ReceiveCTMessage(manager.Queue(), manager.TimerQueue(), m, -1) == 0)
            manager.HandleEvent(MorvaEvent(m.half[0], m.half[1], unsigned(m.word[0]), unsigned(m.word[1])));
    }
    const std::string out = peer.get();
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("lcd: |DISK MIRROR CANT|KEEP UP         |"), std::string::npos) << out;
    MORVA_StopSimPanel();
    EXPECT_TRUE(MORVA_SimPanelPath().empty());
}

}  // namespace
