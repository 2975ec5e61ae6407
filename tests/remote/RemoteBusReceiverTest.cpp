// The remote-bus receiver: the byte stream split into replies by their
// headers (no threads), and the whole bus over a pseudo-terminal with the
// simulated panel answering the polls: every key pressed on the panel
// reaches the dialogs once, an absent remote unit, a silent bus, the
// touchscreen lock of the second bus, and a baud-rate change on two buses.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "RemoteBusEvents.h"
#include "platform/SerialPort.h"
#include "remote/Display.h"
#include "remote/rembus/RemoteBus.h"
#include "remote/rembus/RemoteBusReceiver.h"
#include "remote/rembus/RemoteBusTransmitter.h"
#include "remote/rembus/RemoteKeyMaps.h"
#include "remote/rembus/SlavePacket.h"
#include "rtx/RTXSimpleCommPort.h"
#include "rtx/RTXTask.h"
#include "settings/Options.h"
#include "sim/RemotePanel.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"

namespace {

using morva::test::BusEvent;
using morva::test::BusEvents;
using morva::test::Keys;
using morva::test::Press;
using morva::test::Release;
using morva::test::Reply;
using Bytes = std::vector<uint8_t>;

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

class RemoteBusReceiverTest : public ::testing::Test {
protected:
    void TearDown() override { MORVA_veroZadirFlag = 1; }
    BusEvents bus;
};

TEST_F(RemoteBusReceiverTest, RepliesAreSplitByHeaderAndEachDeviceReportedToItsTransmitter)
{
    RemoteBusTransmitter tx(nullptr);
    RemoteBusReceiver rx(nullptr, &tx, 0);
    const Bytes fp = Reply(0xC0, Keys(6));
    const Bytes quel = Reply(0x90, Keys(24), 0x40);
    rx.Feed(Cat({fp, quel}).data(), long(fp.size() + quel.size()));
    EXPECT_TRUE(tx.IsDeviceConnected(0xC0));
    EXPECT_TRUE(tx.IsDeviceConnected(0x90));
    EXPECT_EQ(REMBUS_remoteConnected, 1);

    // Only the front panel answers now: the remote unit was skipped each
    // time one front-panel reply follows another.
    const Bytes two = Cat({fp, fp});
    rx.Feed(two.data(), long(two.size()));
    EXPECT_TRUE(tx.IsDeviceConnected(0xC0));
    EXPECT_FALSE(tx.IsDeviceConnected(0x90));
    EXPECT_EQ(rx.Device(1)->Detecting(), 1);
    EXPECT_EQ(REMBUS_remoteConnected, 0);

    // A byte with bit 7 set that is no header, inside a reply: data.
    Bytes odd = Reply(0xC0, Keys(6, {{1, 0}}));
    odd[2] = 0xA5;
    rx.Feed(odd.data(), long(odd.size()));
    EXPECT_EQ(rx.Errors()->Count(ErrorTimer::Checksum), 1);
    EXPECT_TRUE(bus.Take().empty());
    EXPECT_EQ(rx.Errors()->Count(ErrorTimer::Protocol), 0);
}

TEST_F(RemoteBusReceiverTest, TheTouchscreenLockHoldsTheSecondBusOnly)
{
    RemoteBusTransmitter tx0(nullptr), tx1(nullptr);
    RemoteBusReceiver first(nullptr, &tx0, 0), second(nullptr, &tx1, 1);
    const Bytes down = Reply(0xC0, Keys(6, {{4, 2}})), up = Reply(0xC0, Keys(6));
    bus.lockMode = 1;
    for (RemoteBusReceiver *rx : {&first, &second}) {
        rx->Feed(down.data(), long(down.size()));
        rx->Feed(up.data(), long(up.size()));
    }
    EXPECT_EQ(bus.Take(), (std::vector<BusEvent>{Press(55), Release(55)})) << "the first bus only";
    EXPECT_EQ(bus.Pressed(), (std::vector<int>{55, 598}));
    // Off again: the next byte unlocks.
    bus.lockMode = 0;
    second.Feed(down.data(), long(down.size()));
    EXPECT_EQ(bus.Take(), (std::vector<BusEvent>{Press(55)}));
}

TEST_F(RemoteBusReceiverTest, ASilentBusResetsEveryDeviceAndLogsOncePerSilence)
{
    morva::test::LogCapture log;
    RemoteBusTransmitter tx(nullptr);
    RemoteBusReceiver rx(nullptr, &tx, 0);
    const Bytes replies = Cat({Reply(0xC0, Keys(6)), Reply(0x90, Keys(24), 0x40)});
    rx.Feed(replies.data(), long(replies.size()));
    ASSERT_TRUE(tx.IsDeviceConnected(0x90));
    rx.IdlePass();
    rx.IdlePass();
    EXPECT_FALSE(tx.IsDeviceConnected(0xC0));
    EXPECT_FALSE(tx.IsDeviceConnected(0x90));
    EXPECT_EQ(log.Count("Idle Remote Bus! (Is it dead?)"), 1);
    rx.Feed(replies.data(), long(replies.size()));
    EXPECT_TRUE(tx.IsDeviceConnected(0x90));
    EXPECT_EQ(log.Count("Auto detecting Quel II"), 2) << "detected again";
    rx.IdlePass();
    EXPECT_EQ(log.Count("Idle Remote Bus! (Is it dead?)"), 2);
}

// The remote unit found again after a silence: its packet's last count is
// reset with the model, yet the wheel stands where it stood, so nothing
// jogs; a turn after it moves by the turn alone.
TEST_F(RemoteBusReceiverTest, AUnitFoundAgainAfterASilenceDoesNotJog)
{
    RemoteBusTransmitter tx(nullptr);
    RemoteBusReceiver rx(nullptr, &tx, 0);
    const auto replies = [](int wheel) { return Cat({Reply(0xC0, Keys(6)), Reply(0x90, Keys(24), wheel)}); };
    const int before = REMBUS_tickCount;
    for (const Bytes &b : {replies(0x40), replies(0x40), replies(0x40)})
        rx.Feed(b.data(), long(b.size()));
    ASSERT_TRUE(tx.IsDeviceConnected(0x90));
    rx.IdlePass();
    ASSERT_FALSE(tx.IsDeviceConnected(0x90));
    for (const Bytes &b : {replies(0x40), replies(0x40), replies(0x40)})
        rx.Feed(b.data(), long(b.size()));
    ASSERT_TRUE(tx.IsDeviceConnected(0x90));
    EXPECT_TRUE(bus.Take().empty()) << "no wheel event";
    EXPECT_EQ(REMBUS_tickCount, before);
    // Five counts turned (the count falls as the wheel turns forward).
    const Bytes turned = replies(0x40 - 5);
    rx.Feed(turned.data(), long(turned.size()));
    EXPECT_EQ(REMBUS_tickCount, before + 5);
}

// A remote-unit key held while the unit is being found again (a missed
// reply, or a host too busy to read the bus for a while): the dialogs hear
// its release once, never a second press, so the key does not stay held
// in their table and its next press is not taken for a repeat of this one.
TEST_F(RemoteBusReceiverTest, AKeyHeldAcrossTheUnitsDetectionIsReleasedOnce)
{
    int device = 0, byte = 0, bit = 0;
    ASSERT_TRUE(rembus::LocateKey(99, true, true, &device, &byte, &bit));  // ENTER
    ASSERT_EQ(device, 1);
    const Bytes up = Reply(0x90, Keys(24), 0x40), down = Reply(0x90, Keys(24, {{byte, bit}}), 0x40);
    const Bytes firstModel = Reply(0x90, Keys(16), 0x40);
    const struct {
        const char *what;
        std::vector<Bytes> after;
    } cases[] = {{"let go while the unit was found again", {up, up}},
                 {"still held when found again, let go later", {down, down, up}},
                 {"the first model answers from now on", {firstModel, firstModel, firstModel}}};
    for (const auto &c : cases) {
        RemoteBusTransmitter tx(nullptr);
        RemoteBusReceiver rx(nullptr, &tx, 0);
        for (const Bytes &b : {up, up, down})
            rx.Feed(b.data(), long(b.size()));
        ASSERT_EQ(bus.Take(), (std::vector<BusEvent>{Press(99)})) << c.what;
        rx.IdlePass();
        ASSERT_EQ(rx.Device(1)->Detecting(), 1) << c.what;
        for (const Bytes &b : c.after)
            rx.Feed(b.data(), long(b.size()));
        EXPECT_EQ(rx.Device(1)->Detecting(), 0) << c.what;
        EXPECT_EQ(bus.Take(), (std::vector<BusEvent>{Release(99)})) << c.what;
        // Pressed again, the key is a new press.
        if (c.after.back() == up) {
            rx.Feed(down.data(), long(down.size()));
            EXPECT_EQ(bus.Take(), (std::vector<BusEvent>{Press(99)})) << c.what;
        }
    }
}

// The remote unit found first as the smaller model, then as the larger
// one with every key up: the larger map's extra key bytes (where the
// smaller model's reply had its wheel) start up like the rest, so no key
// is pressed or let go that nobody touched.
TEST_F(RemoteBusReceiverTest, ALargerModelFoundAfterASmallerOneReportsNoKeyNobodyTouched)
{
    const Bytes firstModel = Reply(0x90, Keys(16), 0x40), up = Reply(0x90, Keys(24), 0x40);
    RemoteBusTransmitter tx(nullptr);
    RemoteBusReceiver rx(nullptr, &tx, 0);
    for (const Bytes &b : {firstModel, firstModel, firstModel})
        rx.Feed(b.data(), long(b.size()));
    ASSERT_EQ(rx.Device(1)->Detecting(), 0);
    EXPECT_TRUE(bus.Take().empty());
    rx.IdlePass();
    ASSERT_EQ(rx.Device(1)->Detecting(), 1);
    for (const Bytes &b : {up, up, up})
        rx.Feed(b.data(), long(b.size()));
    EXPECT_EQ(rx.Device(1)->Detecting(), 0);
    EXPECT_TRUE(bus.Take().empty()) << "events from keys nobody touched";
}

// How long a live bus's test waits for an event that must come: only a hang
// runs into it. On a loaded machine the pseudo-terminal passes bytes late,
// so the bound is far above what an idle machine needs.
constexpr int kEventWaitMs = 30'000;

// A bus on a pseudo-terminal with its transmitter and receiver running as
// tasks and the simulated panel answering.
class LiveBus {
public:
    // `readTimeoutUs`: the receiver's read time-out, after which polls gone
    // unanswered make the bus silent. A test that wants no silence takes a
    // long one, so a loaded host holding the pseudo-terminal's bytes back
    // makes none.
    explicit LiveBus(int lockOut, int64_t readTimeoutUs = 300'000,
                     sim::RemotePanel::Pace pace = sim::RemotePanel::Pace::Off)
    {
        std::string error;
        started = panel.Start(pace, &error);
        EXPECT_TRUE(started) << error;
        panel.Locator([](unsigned code, sim::RemoteBusResponder::Model model, sim::RemotePanel::Device *device,
                         int *byte, int *bit) {
            int d = 0;
            if (!rembus::LocateKey(code, model == sim::RemoteBusResponder::Model::II,
                                   model != sim::RemoteBusResponder::Model::None, &d, byte, bit))
                return false;
            *device = d == 0 ? sim::RemoteBusResponder::FrontPanel : sim::RemoteBusResponder::RemoteUnit;
            return true;
        });
        serial = new platform::SerialPort;
        EXPECT_GT(serial->Open(panel.Path()), 0);
        serial->SetTimeout(readTimeoutUs);
        port = std::make_unique<RTXSimpleCommPort>(serial);
        tx = std::make_unique<RemoteBusTransmitter>(port.get());
        rx = std::make_unique<RemoteBusReceiver>(port.get(), tx.get(), lockOut);
    }
    void Run()
    {
        tx->Schedule();
        rx->Schedule();
    }
    bool Connected(bool fp, bool quel, int timeoutMs = kEventWaitMs)
    {
        return morva::test::WaitUntil(
            [&] { return tx->IsDeviceConnected(0xC0) == fp && tx->IsDeviceConnected(0x90) == quel; },
            std::chrono::milliseconds(timeoutMs));
    }

    bool started = false;
    sim::RemotePanel panel;
    platform::SerialPort *serial = nullptr;
    std::unique_ptr<RTXSimpleCommPort> port;
    std::unique_ptr<RemoteBusTransmitter> tx;
    std::unique_ptr<RemoteBusReceiver> rx;
};

// Ends every task before the buses go.
struct StopTasks {
    ~StopTasks() { RTXTask::StopAll(1); }
};

class RemoteBusEndToEnd : public RemoteBusReceiverTest {
protected:
    bool WaitEvents(size_t count)
    {
        return morva::test::WaitUntil([&] { return bus.Events().size() >= count; },
                                      std::chrono::milliseconds(kEventWaitMs));
    }

    // Presses and releases each key on the panel in turn; each reaches the
    // dialogs once, as a press and a release, and nothing follows.
    void ExpectEachKeyOnce(sim::RemotePanel &panel, const std::vector<unsigned> &keys)
    {
        std::vector<BusEvent> want;
        for (unsigned k : keys) {
            ASSERT_TRUE(panel.PressKey(k, kEventWaitMs)) << k;
            ASSERT_TRUE(panel.ReleaseKey(k, kEventWaitMs)) << k;
            want.push_back(Press(k));
            want.push_back(Release(k));
        }
        WaitEvents(want.size());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(bus.Take(), want);
    }
};

TEST_F(RemoteBusEndToEnd, EveryKeyPressedOnThePanelReachesTheDialogsOnce)
{
    Display display(nullptr);
    LiveBus live(0, 10'000'000);
    ASSERT_TRUE(live.started);
    StopTasks stop;
    live.Run();
    ASSERT_TRUE(live.Connected(true, true)) << "both devices answer";

    std::vector<unsigned> keys;
    for (int byte = 1; byte <= rembus::kFPKeyBytes; ++byte)
        for (int bit = 0; bit < 7; ++bit)
            if (uint32_t k = rembus::KeyAt(rembus::M_FPButtonMasks, rembus::kFPKeyBytes, byte, bit))
                keys.push_back(k);
    ASSERT_EQ(keys.size(), 37u);
    // Remote-unit keys: ENTER, ENTER (2), MACRO 8, UNDO, MENU/PREV, 9.
    for (unsigned k : {99u, 547u, 402u, 73u, 97u, 118u})
        keys.push_back(k);
    bus.Take();
    ASSERT_NO_FATAL_FAILURE(ExpectEachKeyOnce(live.panel, keys));
    EXPECT_EQ(live.rx->Errors()->Count(ErrorTimer::Checksum), 0);
    EXPECT_EQ(live.rx->Errors()->Count(ErrorTimer::Protocol), 0);

    // The wheel: 20 counts turned reach the dialogs as movements summing
    // to 20, and the published position moves by as much.
    const int before = REMBUS_tickCount;
    ASSERT_TRUE(live.panel.TurnWheel(20, kEventWaitMs));
    ASSERT_TRUE(morva::test::WaitUntil([&] { return REMBUS_tickCount == before + 20; },
                                       std::chrono::milliseconds(kEventWaitMs)));
    // The position is published before the movement reaches the dialogs:
    // the events are gathered until they sum to the turn, then a pause
    // shows no further movement follows.
    int moved = 0;
    const auto gather = [&] {
        for (const BusEvent &e : bus.Take())
            if (e.type == 3)
                moved += int(e.movement);
        return moved >= 20;
    };
    EXPECT_TRUE(morva::test::WaitUntil(gather, std::chrono::milliseconds(kEventWaitMs)));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    gather();
    EXPECT_EQ(moved, 20);
}

// The program's own set-up: a panel that takes the line's pace and a port
// that keeps it. The panel takes each write whole and answers its polls in
// one reply write; every poll it read is answered, every reply reaches the
// receiver intact, and every key arrives once.
TEST_F(RemoteBusEndToEnd, ALinePacedPanelAnswersEveryPollAndEveryKeyArrivesOnce)
{
    Display display(nullptr);
    LiveBus live(0, 10'000'000, sim::RemotePanel::Pace::Line);
    ASSERT_TRUE(live.started);
    live.port->LineTiming(true);
    {
        StopTasks stop;
        live.Run();
        ASSERT_TRUE(live.Connected(true, true)) << "both devices answer";
        bus.Take();
        // Three front-panel keys, then remote-unit keys (ENTER, MACRO 8,
        // UNDO).
        std::vector<unsigned> keys;
        for (int bit = 0; bit < 7 && keys.size() < 3; ++bit)
            if (uint32_t k = rembus::KeyAt(rembus::M_FPButtonMasks, rembus::kFPKeyBytes, 1, bit))
                keys.push_back(k);
        ASSERT_EQ(keys.size(), 3u);
        keys.insert(keys.end(), {99u, 402u, 73u});
        ASSERT_NO_FATAL_FAILURE(ExpectEachKeyOnce(live.panel, keys));
    }
    // With the tasks stopped, whatever the panel read is answered.
    EXPECT_TRUE(morva::test::WaitUntil(
        [&] {
            return live.panel.Replies(sim::RemotePanel::Device(sim::RemoteBusResponder::FrontPanel)) ==
                       live.panel.Polls(0xC0) &&
                   live.panel.Replies(sim::RemotePanel::Device(sim::RemoteBusResponder::RemoteUnit)) ==
                       live.panel.Polls(0x90);
        },
        std::chrono::milliseconds(kEventWaitMs)));
    EXPECT_GT(live.panel.Polls(0xC0), 0);
    EXPECT_EQ(live.panel.Faults().Total(), 0);
    EXPECT_EQ(live.rx->Errors()->Count(ErrorTimer::Checksum), 0);
    EXPECT_EQ(live.rx->Errors()->Count(ErrorTimer::Protocol), 0);
}

TEST_F(RemoteBusEndToEnd, WithoutTheRemoteUnitTheFrontPanelStillWorksAndFaultsAreSurvived)
{
    morva::test::LogCapture log;
    Display display(nullptr);
    // A silence is noticed within a second.
    LiveBus live(0, 1'000'000);
    ASSERT_TRUE(live.started);
    live.panel.RemoteModel(sim::RemoteBusResponder::Model::None);
    StopTasks stop;
    live.Run();
    ASSERT_TRUE(live.Connected(true, false));
    ASSERT_TRUE(live.panel.WaitReplies(sim::RemoteBusResponder::FrontPanel, 5, kEventWaitMs));
    EXPECT_EQ(live.rx->Device(1)->Detecting(), 1);
    EXPECT_EQ(log.Count("Auto detecting Quel II"), 0);
    bus.Take();
    ASSERT_TRUE(live.panel.PressKey(55, kEventWaitMs));
    ASSERT_TRUE(live.panel.ReleaseKey(55, kEventWaitMs));
    ASSERT_TRUE(WaitEvents(2));
    EXPECT_EQ(bus.Take(), (std::vector<BusEvent>{Press(55), Release(55)}));

    // The first model comes: detected on two replies, its lights re-sized.
    live.panel.RemoteModel(sim::RemoteBusResponder::Model::I);
    ASSERT_TRUE(live.Connected(true, true));
    EXPECT_EQ(log.Count("Auto detecting Quel I\n"), 1);
    EXPECT_EQ(display.Led()->QuelSize(), 9);
    ASSERT_TRUE(live.panel.PressKey(99, kEventWaitMs));  // ENTER on the first model
    ASSERT_TRUE(live.panel.ReleaseKey(99, kEventWaitMs));
    ASSERT_TRUE(WaitEvents(2));
    EXPECT_EQ(bus.Take(), (std::vector<BusEvent>{Press(99), Release(99)}));

    // Faults: each drops one reply, none produces an event.
    for (auto fault : {sim::RemoteBusResponder::BadChecksum, sim::RemoteBusResponder::Skip,
                       sim::RemoteBusResponder::Extra, sim::RemoteBusResponder::Cut}) {
        live.panel.NextFault(sim::RemoteBusResponder::FrontPanel, fault);
        ASSERT_TRUE(live.panel.WaitReplies(sim::RemoteBusResponder::FrontPanel, 3, kEventWaitMs));
    }
    EXPECT_TRUE(bus.Take().empty());
    ASSERT_TRUE(live.Connected(true, true));

    // Silence: the idle line once, then detection again. (A loaded host can
    // hold the pseudo-terminal's bytes back long enough for a silence of its
    // own before this one: the lines are counted from here.)
    const int idleBefore = log.Count("Idle Remote Bus! (Is it dead?)");
    const int foundBefore = log.Count("Auto detecting Quel I\n");
    live.panel.Silence(2500);
    ASSERT_TRUE(live.Connected(false, false));
    ASSERT_TRUE(live.Connected(true, true));
    EXPECT_EQ(log.Count("Idle Remote Bus! (Is it dead?)"), idleBefore + 1);
    EXPECT_EQ(log.Count("Auto detecting Quel I\n"), foundBefore + 1);
}

// A transmitter that sends nothing (a host that holds it back) leaves the
// receiver's read timing out with no poll unanswered: the bus is not idle.
// Once the polls go out the devices answer and are found.
TEST_F(RemoteBusEndToEnd, NoPollSentIsNoSilentBus)
{
    morva::test::LogCapture log;
    Display display(nullptr);
    LiveBus live(0);
    ASSERT_TRUE(live.started);
    StopTasks stop;
    live.rx->Schedule();
    ASSERT_TRUE(morva::test::WaitUntil([&] { return live.rx->TimeOuts() >= 3; }, std::chrono::seconds(30)));
    EXPECT_EQ(log.Count("Idle Remote Bus! (Is it dead?)"), 0);
    live.tx->Schedule();
    EXPECT_TRUE(live.Connected(true, true));
}

// A bus whose port got no device (the second bus of a unit with one) is
// no dead bus: its reads time out without the idle line, while the first
// bus runs beside it.
TEST_F(RemoteBusEndToEnd, ABusWithoutADeviceIsNoSilentBus)
{
    morva::test::LogCapture log;
    Display display(nullptr);
    RTXSimpleCommPort none(nullptr);
    ASSERT_FALSE(none.HasDevice());
    auto tx = std::make_unique<RemoteBusTransmitter>(&none);
    auto rx = std::make_unique<RemoteBusReceiver>(&none, tx.get(), 1);
    StopTasks stop;
    tx->Schedule();
    rx->Schedule();
    ASSERT_TRUE(morva::test::WaitUntil([&] { return rx->TimeOuts() >= 2; }, std::chrono::seconds(30)));
    EXPECT_EQ(log.Count("Idle Remote Bus! (Is it dead?)"), 0);
}

TEST_F(RemoteBusEndToEnd, ABaudRateChangeResumesBothBuses)
{
    morva::test::LogCapture log;
    Display display(nullptr);
    LiveBus first(0), second(1);
    ASSERT_TRUE(first.started && second.started);
    StopTasks stop;
    first.Run();
    second.Run();
    ASSERT_TRUE(first.Connected(true, true));
    ASSERT_TRUE(second.Connected(true, true));
    MORVA_remoteBaudRate = 19200;
    // Each transmitter pauses, each receiver finds its bus silent, switches
    // its own port and resumes its own transmitter.
    ASSERT_TRUE(morva::test::WaitUntil(
        [&] {
            return first.port->DataRate() == 19200 && second.port->DataRate() == 19200 &&
                   first.tx->PendingBaudRate() == 0 && second.tx->PendingBaudRate() == 0;
        },
        std::chrono::milliseconds(kEventWaitMs)))
        << log.Text();
    EXPECT_EQ(MORVA_remoteBaudRate, 0);
    EXPECT_EQ(log.Count("Changing to baud rate of 19200"), 2);
    // Both transmitters poll again and both panels answer.
    for (LiveBus *b : {&first, &second}) {
        EXPECT_TRUE(b->panel.WaitReplies(sim::RemoteBusResponder::FrontPanel, 3, kEventWaitMs));
        EXPECT_TRUE(b->panel.WaitReplies(sim::RemoteBusResponder::RemoteUnit, 3, kEventWaitMs));
        EXPECT_TRUE(b->Connected(true, true));
    }
    EXPECT_EQ(log.Count("Up and running at new baud rate."), 2);
}

}  // namespace

namespace {

// Random return lines, mostly made of plausible replies with bytes
// changed, cut or added: under the sanitizers no read leaves a buffer, and
// every event names a key of the table.
TEST_F(RemoteBusReceiverTest, RandomReturnLinesStayInsideTheirBuffers)
{
    std::mt19937 random(141);
    for (int round = 0; round < 300; ++round) {
        bus.keymap = int(random() % 5);
        bus.lockMode = int(random() % 2);
        RemoteBusTransmitter tx(nullptr);
        RemoteBusReceiver rx(nullptr, &tx, int(random() % 2));
        for (int piece = 0; piece < 40; ++piece) {
            Bytes b;
            switch (random() % 5) {
            case 0: b = Reply(0xC0, Keys(6, {{int(random() % 6) + 1, int(random() % 7)}})); break;
            case 1:
                b = Reply(0x90, Keys(24, {{int(random() % 24) + 1, int(random() % 7)}}), int(random() % 128));
                break;
            case 2:
                b = Reply(0x90, Keys(16, {{int(random() % 16) + 1, int(random() % 7)}}), int(random() % 128));
                break;
            case 3:
                for (int i = int(random() % 40); i > 0; --i)
                    b.push_back(uint8_t(random()));
                break;
            default: rx.IdlePass(); continue;
            }
            if (!b.empty() && random() % 3 == 0)
                b[random() % b.size()] = uint8_t(random());
            if (!b.empty() && random() % 4 == 0)
                b.resize(random() % b.size());
            rx.Feed(b.data(), long(b.size()));
        }
        const int expected = rx.Device(1)->ExpectedLength();
        EXPECT_TRUE(expected == 19 || expected == 27) << expected;
        for (const BusEvent &e : bus.Take()) {
            if (e.type == 3) {
                EXPECT_EQ(e.limit, 20);
            } else {
                EXPECT_TRUE(e.type == 1 || e.type == 2);
                EXPECT_LE(e.key, 601u);
            }
        }
    }
}

}  // namespace
