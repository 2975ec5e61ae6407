// The root page's status alarms on the dialog tick: each raised flag shows
// its message once, the input alarms wait while the preference ignores
// them, the link's values are decoded, the tape message ends the tick, the
// CD test waits for an idle drive, alarms raised under a menu all open when
// it closes, and a raise from another thread is never lost.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "archiver/Archiver.h"
#include "dialog/DialogShells.h"
#include "file/FileSystem.h"
#include "file/NetInterface.h"
#include "filelib/Directory.h"
#include "menu/MainDialogAlarms.h"
#include "menu/RootPageFixture.h"
#include "panel/ShellHooks.h"
#include "platform/Folders.h"
#include "platform/Status.h"
#include "scsi/SDevice.h"
#include "settings/MorvaGlobals.h"
#include "sim/DeviceTable.h"
#include "support/Files.h"
#include "support/TempHome.h"

using namespace panelkey;

namespace dialogtest {
namespace {

class RootAlarms : public RootPageTest {
protected:
    void SetUp() override
    {
        RootPageTest::SetUp();
        Tick();  // the first tick's one-shot checks
    }
    void TearDown() override
    {
        rootalarm::realignHook = nullptr;
        PanelInstallShellHooks(ShellHooks{});
        DVD_status = 0;
        CDplayingFlag = CDplayerPendingPlay = CDplayerPendingStop = 0;
        RootPageTest::TearDown();
    }
    // The pages above the root page, top first, as "LINE0/LINE1"; closed.
    std::vector<std::string> OpenPages()
    {
        std::vector<std::string> pages;
        while (manager->CurDialog() && manager->CurDialog() != root) {
            if (auto *text = dynamic_cast<TwoLineText *>(manager->CurDialog()))
                pages.push_back(std::string(text->Line(0)) + "/" + text->Line(1));
            else
                pages.push_back(DescribeDialog(manager->CurDialog()));
            manager->PopDialogs(1);
        }
        return pages;
    }
    // One tick, then what it opened.
    std::vector<std::string> TickPages()
    {
        Tick();
        return OpenPages();
    }
    // A message queued through the dialog manager: posted on one tick,
    // shown on the next.
    std::string QueuedMessage()
    {
        Tick();
        return ShownMessage();
    }
    using Pages = std::vector<std::string>;
};

TEST_F(RootAlarms, EachFlagShowsOnce)
{
    struct Case {
        const char *what;
        std::function<void()> raise;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"disk full", [this] { controller->DiskFullPunchOutFlag(1); }, "NO DISK SPACE/CAN'T RECORD"},
        {"chase refused", [this] { controller->CantChaseFlag(1); }, "SYNC PROCESSOR/NOT INSTALLED"},
        {"scrub refused", [this] { controller->CantScrubFlag(1); }, "CAN'T SCRUB/WHILE CHASING"},
        {"oversized drive", [] { FILESCSI_driveTooLargeFlag = 1; }, "VOLUME SIZE ERR/CALL TECH SUPP"},
        {"realign", [this] { link->RealignMessageFlag((-5 << 8) + 3); }, "SLAVE3 SYNC ERR:/-5 SAMPLES"},
        {"realign ahead", [this] { link->RealignMessageFlag((12 << 8) + 1); }, "SLAVE1 SYNC ERR:/+12 SAMPLES"},
        {"master lost", [this] { link->TimeoutMask(-1); }, "LOST ROVAZURIZ/COMM WITH MASTER"},
        {"unit lost", [this] { link->TimeoutMask(4); }, "LOST ROVAZURIZ/COMM WITH ID=4"},
        {"link disabled", [this] { link->DisableRovazUrizFlag(1); }, "ROVAZURIZ/DISABLED"},
    };
    for (const Case &c : cases) {
        c.raise();
        EXPECT_EQ(TickPages(), Pages{c.shown}) << c.what;
        EXPECT_EQ(TickPages(), Pages{}) << c.what << ": once";
    }
    // The slave page waits for the configuration to end; none ends here, so
    // it times out and clears the flag itself.
    link->ConfigureSlavesFlag(1);
    EXPECT_EQ(TickPages(), (Pages{"LINK TIMEOUT/PRESS ANY BUTTON", "RovazUrizSlaveDialog(0)"}));
    EXPECT_EQ(link->ConfigureSlavesFlag(), 0);
}

TEST_F(RootAlarms, InputFormatAndRateAreQueuedOnceUnlessIgnored)
{
    controller->BadInputFormat(1);
    EXPECT_EQ(QueuedMessage(), " S/PDIF ILLEGAL/PRESS ANY BUTTON");
    EXPECT_EQ(QueuedMessage(), "");
    EXPECT_EQ(controller->BadInputFormat(), -1);

    P()->AESFlagIgnoreMode(1);
    controller->BadInputFormat(0);
    controller->BadSampleRate(44100);
    EXPECT_EQ(ShownMessage(), "");
    EXPECT_EQ(ShownMessage(), "");
    EXPECT_EQ(controller->BadInputFormat(), 0) << "kept while ignored";
    EXPECT_EQ(controller->BadSampleRate(), 44100);
    P()->AESFlagIgnoreMode(0);
    Tick();  // queues both
    EXPECT_EQ(OpenPages(), Pages{}) << "queued, shown on a later tick";
    // The manager's waiting messages are a stack: the rate, queued last,
    // shows first.
    EXPECT_EQ(ShownMessage(), "44.1 KHz ILLEGAL/PRESS ANY BUTTON");
    EXPECT_EQ(ShownMessage(), "AES/EBU ILLEGAL/PRESS ANY BUTTON");

    controller->BadInputFormat(7);
    EXPECT_EQ(QueuedMessage(), "BAD INPUT FORMAT/PRESS ANY BUTTON");
}

TEST_F(RootAlarms, RateTexts)
{
    const std::vector<std::pair<int, const char *>> rows = {
        {32000, " 32 KHz ILLEGAL"},  {44056, " 44.056 ILLEGAL"},  {44100, "44.1 KHz ILLEGAL"},
        {47952, " 47.952 ILLEGAL"},  {48000, " 48 KHz ILLEGAL"},  {64000, " 64 KHz ILLEGAL"},
        {88112, " 88.112 ILLEGAL"},  {88200, "88.2 KHz ILLEGAL"}, {95904, " 95.904 ILLEGAL"},
        {96000, " 96 KHz ILLEGAL"},  {128000, "128 KHz ILLEGAL"}, {176224, "176.224 ILLEGAL"},
        {176400, " 176.4 ILLEGAL "}, {191808, "191.808 ILLEGAL"}, {192000, "192 KHz ILLEGAL"},
        {1, "SRATE NOT INDIC"},      {22050, "BAD SAMPLE RATE"},  {0, "BAD SAMPLE RATE"},
    };
    for (const auto &[rate, text] : rows) {
        controller->BadSampleRate(rate);
        EXPECT_EQ(QueuedMessage(), std::string(text) + "/PRESS ANY BUTTON") << rate;
    }
}

// The tape message ends its tick: the steps after it wait for the next.
TEST_F(RootAlarms, TapeCleaningEndsTheTick)
{
    Archiver archiver;
    archiver.NeedsCleaningFlag(1);
    FILESCSI_driveTooLargeFlag = 1;
    EXPECT_EQ(TickPages(), Pages{"  TAPE DRIVE / NEEDS CLEANING"});
    EXPECT_EQ(TickPages(), Pages{"VOLUME SIZE ERR/CALL TECH SUPP"});
    EXPECT_EQ(TickPages(), Pages{});
}

// Raised while a menu is open, the alarms all open on the first root tick
// after it closes, the latest step's message on top.
TEST_F(RootAlarms, AlarmsRaisedUnderAMenuOpenWhenItCloses)
{
    Tap(kMenuPrev);
    ASSERT_NE(manager->CurDialog(), root);
    controller->DiskFullPunchOutFlag(1);
    controller->CantScrubFlag(1);
    link->TimeoutMask(-1);
    Tick(3);
    EXPECT_EQ(controller->DiskFullPunchOutFlag(), 1) << "not looked at under the menu";
    manager->PopDialogs(1);
    ASSERT_EQ(manager->CurDialog(), root);
    EXPECT_EQ(TickPages(),
              (Pages{"LOST ROVAZURIZ/COMM WITH MASTER", "CAN'T SCRUB/WHILE CHASING", "NO DISK SPACE/CAN'T RECORD"}));
}

// The CD test's play request waits for an idle drive; an open door clears
// the playing flag on every tick.
TEST_F(RootAlarms, CDRequestsWaitForAnIdleDrive)
{
    static std::atomic<int> plays{0}, stops{0};
    plays = stops = 0;
    ShellHooks hooks;
    hooks.cdPlayFrom = [](int track) { return track == 1 ? (++plays, 0) : -1; };
    hooks.cdStop = [] { return ++stops, 0; };
    PanelInstallShellHooks(hooks);

    CDplayerPendingPlay = 1;
    CDplayingFlag = 1;
    DVD_status = B_DEV_DOOR_OPEN;
    Tick(2);
    EXPECT_EQ(plays, 0);
    EXPECT_EQ(CDplayingFlag, 0);
    CDplayingFlag = 1;
    Tick();
    EXPECT_EQ(CDplayingFlag, 0) << "cleared on every tick";
    EXPECT_EQ(CDplayerPendingPlay, 1) << "the request waits";
    DVD_status = 0;
    Tick();
    EXPECT_EQ(plays, 1);
    EXPECT_EQ(CDplayingFlag, 1);
    EXPECT_EQ(CDplayerPendingPlay, 0);
    EXPECT_EQ(log.Count("CD_Player Test: Playing from track 1"), 1);

    CDplayerPendingStop = 1;
    Tick();
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(CDplayingFlag, 0);
    EXPECT_EQ(log.Count("CD_Player Test: Stop"), 1);
}

// A realignment raised by another unit while the tick is between taking the
// value and showing it is shown on the next tick, not lost.
TEST_F(RootAlarms, ARaiseInsideTheRealignStepIsNotLost)
{
    static RovazUriz *raiser = nullptr;
    raiser = link.get();
    rootalarm::realignHook = [] {
        std::thread other([] { raiser->RealignMessageFlag((7 << 8) + 2); });
        other.join();
    };
    link->RealignMessageFlag((-5 << 8) + 3);
    EXPECT_EQ(TickPages(), Pages{"SLAVE3 SYNC ERR:/-5 SAMPLES"});
    rootalarm::realignHook = nullptr;
    EXPECT_EQ(TickPages(), Pages{"SLAVE2 SYNC ERR:/+7 SAMPLES"});
    EXPECT_EQ(TickPages(), Pages{});
}

// Raisers on other threads while the page ticks: every raise is shown, each
// once (the flags are taken in one exchange).
TEST_F(RootAlarms, RaisersOnOtherThreads)
{
    constexpr int kRaises = 200;
    std::atomic<int> raised{0};
    std::thread raiser([&] {
        for (int i = 0; i < kRaises; ++i) {
            // A new value only once the last one was taken.
            while (controller->CantScrubFlag() != 0)
                std::this_thread::yield();
            controller->CantScrubFlag(1);
            raised.fetch_add(1);
        }
    });
    int shown = 0;
    for (int ticks = 0; shown < kRaises && ticks < 1000000; ++ticks) {
        for (const std::string &page : TickPages())
            shown += page == "CAN'T SCRUB/WHILE CHASING";
        if (raised.load() == kRaises && controller->CantScrubFlag() == 0)
            break;
    }
    raiser.join();
    shown += int(TickPages().size());
    EXPECT_EQ(shown, kRaises);
}

// A disk exchanged under a mounted volume: the disks are unmounted and the
// message asks for a restart.
TEST_F(RootAlarms, HotSwapUnmountsAndAsksForARestart)
{
    engine->ClearOps();
    int written[3];
    for (int v = 0; v < 3; ++v)
        written[v] = engine->ErrorDiskWrite(v);
    const int slow = engine->ErrorHostSlow();
    controller->TraceFlag(1);
    FILEDIR_HackSwapCount.fetch_add(1);
    EXPECT_EQ(TickPages(), Pages{"HOT SWAP ERROR!/POWER OFF&REBOOT"});
    EXPECT_EQ(FILEDIR_HackSwapCount.load(), 0);
    for (int v = 0; v < 3; ++v)
        EXPECT_EQ(engine->ErrorDiskWrite(v), written[v] + 1) << v;
    EXPECT_EQ(log.Count("Unmount: 00000000 00000000"), 1) << "the disks are unmounted";
    EXPECT_EQ(TickPages(), Pages{});
    FILEDIR_HackErrorCount.fetch_add(1);
    EXPECT_EQ(TickPages(), Pages{"MEMORY CORRUPTED/POWER OFF&REBOOT"});
    EXPECT_EQ(engine->ErrorHostSlow(), slow + 1);
    EXPECT_EQ(log.Count("Unmount: 00000000 00000000"), 2);
    controller->TraceFlag(0);
}

// The network card is compared with the one the network settings name on
// the first tick of each root page, never again on that page: a changed
// card asks for a restart once.
class RootNetworkCard : public RootAlarms {
protected:
    void SetUp() override
    {
        RootAlarms::SetUp();
        if (HasFatalFailure())
            return;
        NamePreviousCard();
        FileSystem::HostWaits([](int) {}, [] {});
        ASSERT_EQ(FileSystem::Init(), 0);
        sim::DeviceTable::Instance().RegisterFolder("/dev/net/fastnic/0");
    }
    void TearDown() override
    {
        sim::DeviceTable::Instance().UnregisterFolder("/dev/net/fastnic/0");
        FileSystem::Quit();
        FileSystem::HostWaits(nullptr, nullptr);
        RootAlarms::TearDown();
    }
    // The settings file naming the card the unit had before.
    static void NamePreviousCard()
    {
        const std::string path = platform::MapPath(NetInterface::kNetworkConf);
        platform::MakeFolders(path.substr(0, path.rfind('/')));
        morva::test::WriteFile(path, "IF_LIST=\"interface0\"\nIF_interface0_DEV=\"/dev/net/ether/0\"\n");
    }
    morva::test::ScopedUnitHome home;
};

TEST_F(RootNetworkCard, IsCheckedOncePerRootPage)
{
    const auto openRoot = [this] {
        root = static_cast<MainDialog *>(MainDialog::Make());
        Open(root);
    };
    openRoot();
    EXPECT_EQ(TickPages(), Pages{"REBOOT TO ENABLE/NEW NETWORK CARD"});
    EXPECT_EQ(log.Count("Check for Changed NIC: old 'ether' new 'fastnic'"), 1) << log.Text();
    EXPECT_EQ(TickPages(), Pages{});
    EXPECT_EQ(log.Count("Check for Changed NIC"), 1) << "checked once on this page";
    // A new root page checks again: the settings now name this card.
    openRoot();
    EXPECT_EQ(TickPages(), Pages{});
    EXPECT_EQ(log.Count("Check for Changed NIC: old 'fastnic' new 'fastnic'"), 1) << log.Text();
    // The card named before comes back into the settings: the next page asks again.
    NamePreviousCard();
    openRoot();
    EXPECT_EQ(TickPages(), Pages{"REBOOT TO ENABLE/NEW NETWORK CARD"});
}

}  // namespace
}  // namespace dialogtest
