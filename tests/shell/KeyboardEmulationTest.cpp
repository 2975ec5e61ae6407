#include "shell/KeyboardEmulation.h"

#include <gtest/gtest.h>

#include <thread>
#include <utility>
#include <vector>

#include "panel/Buttons.h"
#include "platform/RawKeys.h"

namespace {

using platform::kKeyDownMessage;
using platform::kKeyUpMessage;
using platform::kPulseMessage;
using platform::kUnmappedKeyDownMessage;
using platform::kUnmappedKeyUpMessage;

KeyMessage Key(uint32_t what, int key) { return {what, key}; }
KeyMessage Pulse() { return {kPulseMessage, 0}; }

// Feeds messages through one filter and records what a caller would deliver.
struct FilterRun {
    KeyboardFilter filter;
    std::vector<KeyMessage> delivered;
    int held = 0;

    void Feed(KeyMessage m)
    {
        std::unique_ptr<KeyMessage> handBack;
        held = 0;
        bool drop = filter.Translate(&m, &handBack, &held);
        if (handBack)
            delivered.push_back(*handBack);
        if (!drop)
            delivered.push_back(m);
    }
    std::vector<int> Keys(bool withPulses = false) const
    {
        std::vector<int> keys;
        for (auto &m : delivered)
            if (withPulses || m.what != kPulseMessage)
                keys.push_back(m.key);
        return keys;
    }
};

TEST(KeyboardFilter, PauseArrivesAsOneKey)
{
    FilterRun run;
    run.Feed(Key(kUnmappedKeyDownMessage, 92));  // left Control half of Pause
    EXPECT_EQ(run.held, 1);
    EXPECT_EQ(run.filter.PauseKeyHunt(), 2);
    run.Feed(Pulse());
    run.Feed(Key(kUnmappedKeyDownMessage, 34));  // Num Lock half, within two pulses
    run.Feed(Pulse());
    run.Feed(Pulse());
    run.Feed(Pulse());
    EXPECT_EQ(run.Keys(), std::vector<int>{16});
    EXPECT_EQ(run.delivered[1].what, kUnmappedKeyDownMessage);
    EXPECT_EQ(run.filter.PauseKeyHunt(), 0);
}

TEST(KeyboardFilter, LeftControlAloneArrivesTwoPulsesLate)
{
    FilterRun run;
    run.Feed(Key(kUnmappedKeyDownMessage, 92));
    run.Feed(Pulse());
    EXPECT_EQ(run.Keys(), std::vector<int>{});
    run.Feed(Pulse());
    EXPECT_EQ(run.Keys(), std::vector<int>{92});
    // Its release starts a hunt of its own and follows two pulses later.
    run.Feed(Key(kUnmappedKeyUpMessage, 92));
    run.Feed(Pulse());
    run.Feed(Pulse());
    ASSERT_EQ(run.Keys(), (std::vector<int>{92, 92}));
    // The handed-back release comes before the pulse that released it.
    ASSERT_GE(run.delivered.size(), 2u);
    EXPECT_EQ(run.delivered[run.delivered.size() - 2].what, kUnmappedKeyUpMessage);

    // Num Lock after the hunt ended is dropped, like Num Lock alone.
    run.Feed(Key(kUnmappedKeyDownMessage, 34));
    EXPECT_EQ(run.Keys().size(), 2u);
}

TEST(KeyboardFilter, SecondLeftControlHandsBackTheFirst)
{
    FilterRun run;
    run.Feed(Key(kUnmappedKeyDownMessage, 92));
    run.Feed(Key(kUnmappedKeyUpMessage, 92));
    ASSERT_EQ(run.Keys(), std::vector<int>{92});
    EXPECT_EQ(run.delivered[0].what, kUnmappedKeyDownMessage);
    run.Feed(Key(kUnmappedKeyDownMessage, 34));  // the up message becomes no Pause: the hunt restarted
    EXPECT_EQ(run.Keys(), (std::vector<int>{92, 16}));
}

TEST(KeyboardFilter, PrintScreenRenamedLockKeysDropped)
{
    FilterRun run;
    run.Feed(Key(kKeyDownMessage, 14));
    run.Feed(Key(kKeyUpMessage, 15));
    run.Feed(Key(kKeyDownMessage, 59));
    run.Feed(Key(kKeyDownMessage, 34));
    run.Feed(Key(kKeyDownMessage, 45));
    run.Feed(Key(0x12345678, 15));  // not a key message: passes untouched
    run.Feed(Pulse());              // no hunt: passes, nothing handed back
    EXPECT_EQ(run.Keys(true), (std::vector<int>{105, 45, 15, 0}));
    // A null message is simply dropped.
    EXPECT_TRUE(run.filter.Translate(nullptr, nullptr, nullptr));
}

TEST(KeyboardFilter, EachThreadHasItsOwnFilter)
{
    KeyMessage ctrl = Key(kUnmappedKeyDownMessage, 92);
    EXPECT_TRUE(M_TranslateKeyboardKey(&ctrl, nullptr, nullptr));
    KeyMessage numLock = Key(kUnmappedKeyDownMessage, 34);
    bool droppedElsewhere = false;
    std::thread([&] {
        KeyMessage m = numLock;
        droppedElsewhere = M_TranslateKeyboardKey(&m, nullptr, nullptr);
    }).join();
    EXPECT_TRUE(droppedElsewhere);  // no hunt on that thread
    EXPECT_FALSE(M_TranslateKeyboardKey(&numLock, nullptr, nullptr));
    EXPECT_EQ(numLock.key, 16);
}

struct Event {
    uint32_t type, key;
    bool operator==(const Event &) const = default;
};

class FakePeers : public KeyEmulationPeers {
public:
    bool recSafe = false, remote = false, slave = false, master = false, unsoloed = false, dialog = true;
    int state = 0;
    std::vector<Event> queued, sent;
    std::vector<uint32_t> lit;

    bool RecSafeFlag() override { return recSafe; }
    int TransportState() override { return state; }
    bool RemoteConnected() override { return remote; }
    bool IsSlave() override { return slave; }
    bool IsMaster() override { return master; }
    bool IsUnsoloed() override { return unsoloed; }
    void SendButton(uint32_t t, uint32_t k) override { sent.push_back({t, k}); }
    bool DialogManagerExists() override { return dialog; }
    void QueueEvent(uint32_t t, uint32_t k) override { queued.push_back({t, k}); }
    void PressButton(uint32_t k) override { lit.push_back(k); }
};

class KeyEmulationTest : public ::testing::Test {
protected:
    void SetUp() override { M_SetKeyEmulationPeers(&peers); }
    void TearDown() override { M_SetKeyEmulationPeers(nullptr); }
    bool Down(int key) { return Emulate(kKeyDownMessage, key); }
    bool Up(int key) { return Emulate(kKeyUpMessage, key); }
    bool Emulate(uint32_t what, int key)
    {
        KeyMessage m{what, key};
        return M_EmulateQuelKey(&m);
    }
    FakePeers peers;
};

// Raw key codes of the keys the cases use.
constexpr int kSpace = 94, kU = 45, kRight = 99, kLeft = 97, kUp = 87, kDown = 98, kEnter = 71, kTab = 38, kOne = 18,
              kF1 = 2, kPrintScreenAsSafe = 105, kLeftAlt = 93;
// Panel codes.
constexpr uint32_t PLAY = 49, STOP = 52, SAFE = 82, TRACK_1 = 1, U = 139, LINK_YES = 172, LINK_NO = 173,
                   LINK_ACCEPT = 174, REDO = 428;

TEST_F(KeyEmulationTest, PanelKeysQueuedAndLit)
{
    EXPECT_TRUE(Down(kSpace));
    EXPECT_TRUE(Up(kSpace));
    EXPECT_TRUE(Emulate(kUnmappedKeyDownMessage, kTab));
    EXPECT_EQ(peers.queued, (std::vector<Event>{{1, PLAY}, {2, PLAY}, {1, REDO}}));
    EXPECT_EQ(peers.lit, (std::vector<uint32_t>{PLAY, REDO}));

    // Keys without a panel key, codes outside the table, other messages.
    peers.queued.clear();
    EXPECT_FALSE(Down(kLeftAlt));
    EXPECT_FALSE(Down(95));
    EXPECT_FALSE(Down(0));
    EXPECT_FALSE(Down(106));
    EXPECT_FALSE(Down(-1));
    EXPECT_FALSE(Emulate(kPulseMessage, kSpace));
    EXPECT_FALSE(M_EmulateQuelKey(nullptr));
    EXPECT_TRUE(peers.queued.empty());

    // Without a dialog manager the key is still a panel key, but goes nowhere.
    peers.dialog = false;
    EXPECT_TRUE(Down(kSpace));
    EXPECT_TRUE(peers.queued.empty());
}

TEST(KeyToButtonTable, NamesOfTheMappedPanelKeys)
{
    // The mapping read back through the key-code name table, row by row.
    Buttons::Init();
    const char *const names[kKeyToButtonEntries] = {
        "NULL",       "MENU/PREV",   "TRACK 1",   "TRACK 2",     "TRACK 3",    "TRACK 4",    "TRACK 5",   "TRACK 6",
        "TRACK 7",    "TRACK 8",     "TRACK 9",   "TRACK 10",    "TRACK 11",   "TRACK 12",   "SAFE",      "TRACK SOLO",
        "AUTO INPUT", "UNDO",        "CUT",       "COPY",        "PASTE",      "MOVE",       "ERASE",     "SLIDE",
        "LOOP",       "MODIFY EDIT", "VARISPEED", "DIG IN",      "SYNC",       "CHASE",      "BACKSPACE", "AUTO PLAY",
        "AUTO PUNCH", "MARK IN",     "JOG",       "SHUTTLE",     "ENTER TIME", "-",          "REDO",      "Q",
        "W",          "E",           "R",         "T",           "Y",          "U",          "I",         "O",
        "P",          "EDIT LOC",    "MARK LOC",  "CANCEL",      "CYCLE",      "PREROLL",    "MARK OUT",  "7",
        "8",          "9",           "+",         "LISTEN",      "A",          "S",          "D",         "F",
        "G",          "H",           "J",         "K",           "L",          "BACKUP",     "GOTO PROJ", "ENTER",
        "4",          "5",           "6",         "TRACK SHIFT", "Z",          "X",          "C",         "V",
        "B",          "N",           "M",         "#",           "&",          "SPACE",      "SHIFT",     "UP",
        "1",          "2",           "3",         "ENTER",       "REWIND",     "NULL",       "PLAY",      "NULL",
        "RECORD",     "LEFT",        "DOWN",      "RIGHT",       "0",          "RECALL LOC", "FASTFWD",   "STOP",
        nullptr,      "SAFE",
    };
    for (int raw = 0; raw < kKeyToButtonEntries; ++raw) {
        if (!names[raw])
            continue;
        EXPECT_STREQ(Buttons::Name(KeyToButtonTable[raw]), names[raw]) << "raw key " << raw;
    }
    EXPECT_EQ(KeyToButtonTable[104], 454u);
    EXPECT_STREQ(Buttons::Name(172), "LINK YES");
    EXPECT_STREQ(Buttons::Name(173), "LINK NO");
    EXPECT_STREQ(Buttons::Name(174), "LINK ACCEPT");
    EXPECT_STREQ(Buttons::Name(171), "LINK CANCEL");
}

TEST_F(KeyEmulationTest, RecordSafeWhileRecording)
{
    peers.recSafe = true;
    peers.state = 2;
    EXPECT_TRUE(Down(kSpace));              // PLAY acts
    EXPECT_TRUE(Down(103));                 // STOP acts
    EXPECT_TRUE(Down(kPrintScreenAsSafe));  // SAFE acts
    EXPECT_TRUE(Down(kU));                  // ignored, still handled
    EXPECT_TRUE(Up(kU));                    // releases always pass
    EXPECT_TRUE(Down(kLeftAlt));            // even a key without a panel key is swallowed
    EXPECT_EQ(peers.queued, (std::vector<Event>{{1, PLAY}, {1, STOP}, {1, SAFE}, {2, U}}));

    // With a remote unit on the bus every press is ignored.
    peers.queued.clear();
    peers.remote = true;
    EXPECT_TRUE(Down(kSpace));
    EXPECT_TRUE(Up(kSpace));
    EXPECT_EQ(peers.queued, (std::vector<Event>{{2, PLAY}}));

    // Record safe without recording, or recording without record safe: normal.
    peers.queued.clear();
    peers.state = 1;
    EXPECT_TRUE(Down(kU));
    peers.state = 2;
    peers.recSafe = false;
    EXPECT_TRUE(Down(kU));
    EXPECT_EQ(peers.queued, (std::vector<Event>{{1, U}, {1, U}}));
}

TEST_F(KeyEmulationTest, LinkSlaveTranslation)
{
    peers.slave = true;
    const std::pair<int, uint32_t> cases[] = {
        {kRight, LINK_YES},
        {kUp, LINK_YES},
        {kDown, LINK_NO},
        {kLeft, LINK_NO},
        {kEnter, LINK_ACCEPT},
        {91, LINK_ACCEPT},
        {51, 171},
        {kPrintScreenAsSafe, SAFE},
        {86, 103},
        {30, 107},
        {kF1, TRACK_1},
        {kOne, 0},
        {kSpace, 0},
        {kU, 0},
    };
    for (auto [raw, queued] : cases) {
        SCOPED_TRACE(raw);
        peers.queued.clear();
        EXPECT_TRUE(Down(raw));
        EXPECT_EQ(peers.queued, (std::vector<Event>{{1, queued}}));
    }
    // A key without a panel key queues nothing, and nothing is lit on a slave.
    peers.queued.clear();
    EXPECT_FALSE(Down(kLeftAlt));
    EXPECT_TRUE(peers.queued.empty());
    EXPECT_TRUE(peers.lit.empty());
    EXPECT_TRUE(peers.sent.empty());
}

TEST_F(KeyEmulationTest, MasterForwardsToSoloedSlave)
{
    peers.master = true;
    peers.unsoloed = true;
    EXPECT_TRUE(Down(kSpace));
    EXPECT_FALSE(Up(kLeftAlt));  // sent on even without a panel key
    EXPECT_EQ(peers.sent, (std::vector<Event>{{1, PLAY}, {2, 0}}));
    EXPECT_TRUE(peers.queued.empty());

    // A master with no unit soloed handles its keys itself.
    peers.unsoloed = false;
    EXPECT_TRUE(Down(kSpace));
    EXPECT_EQ(peers.queued, (std::vector<Event>{{1, PLAY}}));
}

TEST(KeyEmulationDefaults, NoPeersInstalled)
{
    KeyMessage m{kKeyDownMessage, kSpace};
    EXPECT_TRUE(M_EmulateQuelKey(&m));
    m.key = 93;
    EXPECT_FALSE(M_EmulateQuelKey(&m));
}

}  // namespace
