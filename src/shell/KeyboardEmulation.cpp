/*
 * Turns raw keyboard keys into panel button codes in two stages. The filter settles keys that need
 * waiting: it holds a left Control for up to two pulses, to see whether Num Lock follows and makes
 * the pair a Pause. M_EmulateQuelKey looks a key up in the table and routes its code by record
 * safe and the link role, to the dialog manager or to SendButton. The filter's state belongs to
 * one thread, while the installed peers are shared by all threads.
 */
#include "shell/KeyboardEmulation.h"

#include <atomic>

#include "platform/RawKeys.h"

namespace {

// Panel key codes the mapping and the rules use.
enum : uint32_t {
    // Tracks 1 to 48 have codes 1 to 48 without a gap; SlaveKey tests them as a range.
    TRACK_1 = 1,
    TRACK_12 = 12,
    TRACK_48 = 48,
    PLAY = 49,
    RECORD = 51,
    STOP = 52,
    REWIND = 53,
    FASTFWD = 54,
    PLAY_FP = 55,
    STOP_FP = 58,
    UP = 62,
    DOWN = 63,
    MARK_LOC = 64,
    AUTO_INPUT = 65,
    RECALL_LOC = 66,
    VARISPEED = 68,
    AUTO_PUNCH = 69,
    CYCLE = 70,
    EDIT_LOC = 71,
    AUTO_PLAY = 72,
    UNDO = 73,
    MODIFY_EDIT = 74,
    ERASE = 75,
    SLIDE = 76,
    LOOP = 77,
    CUT = 78,
    COPY = 79,
    PASTE = 80,
    MOVE = 81,
    SAFE = 82,
    REC_CLEAR = 83,
    TRACK_SOLO = 84,
    PREROLL = 85,
    MARK_IN = 86,
    MARK_OUT = 87,
    ENTER_TIME = 90,
    GOTO_PROJ = 91,
    DIG_IN = 92,
    BACKUP = 93,
    CHASE = 94,
    LISTEN = 95,
    MENU_PREV = 97,
    SYNC = 98,
    ENTER = 99,
    LEFT = 100,
    RIGHT = 101,
    CANCEL = 102,
    SHIFT = 103,
    BACKSPACE = 107,
    SPACE = 108,
    HASH = 145,
    AMPERSAND = 146,
    MINUS = 147,
    PLUS = 148,
    TRACK_SHIFT = 149,
    SHUTTLE = 150,
    JOG = 151,
    LINK_CANCEL = 171,
    LINK_YES = 172,
    LINK_NO = 173,
    LINK_ACCEPT = 174,
    REDO = 428,
    UNNAMED_454 = 454,
};

constexpr uint32_t Digit(int d) { return 109 + uint32_t(d); }
// Takes capitals only: 'A' is 119 and 'Z' is 144, just below HASH.
constexpr uint32_t Letter(char c) { return 119 + uint32_t(c - 'A'); }

}  // namespace

// Rows of the keyboard from the top: function keys, digits, QWERTY row,
// home row, bottom row, then the modifier row and the arrows; the keypad
// digits type digits.
const uint32_t KeyToButtonTable[kKeyToButtonEntries] = {
    0,           MENU_PREV,   TRACK_1,     2,           3,           4,           5,           6,           7,
    8,           9,           10,          11,          TRACK_12,    SAFE,        TRACK_SOLO,  AUTO_INPUT,  UNDO,
    CUT,         COPY,        PASTE,       MOVE,        ERASE,       SLIDE,       LOOP,        MODIFY_EDIT, VARISPEED,
    DIG_IN,      SYNC,        CHASE,       BACKSPACE,   AUTO_PLAY,   AUTO_PUNCH,  MARK_IN,     JOG,         SHUTTLE,
    ENTER_TIME,  MINUS,       REDO,        Letter('Q'), Letter('W'), Letter('E'), Letter('R'), Letter('T'), Letter('Y'),
    Letter('U'), Letter('I'), Letter('O'), Letter('P'), EDIT_LOC,    MARK_LOC,    CANCEL,      CYCLE,       PREROLL,
    MARK_OUT,    Digit(7),    Digit(8),    Digit(9),    PLUS,        LISTEN,      Letter('A'), Letter('S'), Letter('D'),
    Letter('F'), Letter('G'), Letter('H'), Letter('J'), Letter('K'), Letter('L'), BACKUP,      GOTO_PROJ,   ENTER,
    Digit(4),    Digit(5),    Digit(6),    TRACK_SHIFT, Letter('Z'), Letter('X'), Letter('C'), Letter('V'), Letter('B'),
    Letter('N'), Letter('M'), HASH,        AMPERSAND,   SPACE,       SHIFT,       UP,          Digit(1),    Digit(2),
    Digit(3),    ENTER,       REWIND,      0,           PLAY,        0,           RECORD,      LEFT,        DOWN,
    RIGHT,       Digit(0),    RECALL_LOC,  FASTFWD,     STOP,        UNNAMED_454, SAFE,
};

namespace {

bool IsPress(uint32_t what) { return what == platform::kKeyDownMessage || what == platform::kUnmappedKeyDownMessage; }

// With no peers installed: not recording, not linked, no dialog manager.
class NoPeers : public KeyEmulationPeers {
public:
    bool RecSafeFlag() override { return false; }
    int TransportState() override { return 0; }
    bool RemoteConnected() override { return false; }
    bool IsSlave() override { return false; }
    bool IsMaster() override { return false; }
    bool IsUnsoloed() override { return false; }
    void SendButton(uint32_t, uint32_t) override {}
    // Being false keeps mapped keys from being queued, yet M_EmulateQuelKey still returns true for
    // them.
    bool DialogManagerExists() override { return false; }
    void QueueEvent(uint32_t, uint32_t) override {}
    void PressButton(uint32_t) override {}
};

NoPeers noPeers;
std::atomic<KeyEmulationPeers *> peers{&noPeers};

// The key a link slave passes on: the link answer keys, record clear and
// safe, shift, backspace and the track keys; nothing else.
uint32_t SlaveKey(uint32_t key)
{
    switch (key) {
    case UP:
    case RIGHT: return LINK_YES;
    case DOWN:
    case LEFT: return LINK_NO;
    case ENTER: return LINK_ACCEPT;
    case CANCEL: return LINK_CANCEL;
    case SAFE:
    case REC_CLEAR:
    case SHIFT:
    case BACKSPACE: return key;
    // Track 48 stays 48, while PLAY, 49, becomes 0.
    default: return key >= TRACK_1 && key <= TRACK_48 ? key : 0;
    }
}

}  // namespace

// True means the key is used up here; false lets the message go on, possibly with its key changed.
// Pulses must keep coming, as they time out a held Control.
bool KeyboardFilter::Translate(KeyMessage *message, std::unique_ptr<KeyMessage> *handBack, int *held)
{
    if (!message)
        return true;
    if (message->what == platform::kPulseMessage) {
        // The count starts at 2, falls to 1 on the first pulse and to 0 on the second, which gives
        // the Control back as an ordinary key.
        if (pauseKeyHunt > 0 && --pauseKeyHunt == 0 && leftCtrlMessage && handBack)
            *handBack = std::move(leftCtrlMessage);
        return false;
    }
    if (!platform::IsKeyMessage(message->what))
        return false;
    switch (message->key) {
    case platform::kRawPrintScreen: message->key = platform::kRawExtra; return false;
    case platform::kRawScrollLock:
    case platform::kRawCapsLock: return true;
    case platform::kRawLeftControl:
        // A second left Control before the first was settled: deliver the
        // first now so no key is lost.
        if (pauseKeyHunt > 0 && leftCtrlMessage && handBack)
            *handBack = std::move(leftCtrlMessage);
        pauseKeyHunt = 2;
        leftCtrlMessage = std::make_unique<KeyMessage>(*message);
        // Only ever set to 1 here, so the caller must clear it beforehand.
        if (held)
            *held = 1;
        return true;
    case platform::kRawNumLock:
        if (pauseKeyHunt > 0) {
            // Ending the count and dropping the held Control makes the two keys one: only the
            // Pause goes on.
            pauseKeyHunt = 0;
            message->key = platform::kRawPause;
            leftCtrlMessage.reset();
            return false;
        }
        return true;
    default: return false;
    }
}

bool M_TranslateKeyboardKey(KeyMessage *message, std::unique_ptr<KeyMessage> *handBack, int *held)
{
    // Each thread has its own held Control and count, so a keyboard's keys and its pulses must
    // come through the same thread.
    thread_local KeyboardFilter filter;
    return filter.Translate(message, handBack, held);
}

// The pointer is kept as given: the peers must stay alive until replaced and until calls already
// using them return.
void M_SetKeyEmulationPeers(KeyEmulationPeers *p) { peers.store(p ? p : &noPeers); }

// True when the key has a button or record safe swallows it; false when it has none or the message
// is not a key.
bool M_EmulateQuelKey(const KeyMessage *message)
{
    if (!message || !platform::IsKeyMessage(message->what))
        return false;
    const bool press = IsPress(message->what);
    const uint32_t type = press ? 1 : 2;
    // Key 0 and keys past the table become 0, which stands for no button.
    const uint32_t key = message->key >= 1 && message->key < kKeyToButtonEntries ? KeyToButtonTable[message->key] : 0;
    // Loaded once, so a swap on another thread cannot split one key between two sets of peers.
    KeyEmulationPeers *p = peers.load();

    // Record safe while recording: only the keys that can stop or keep the
    // take go on, and none at all while a remote unit is connected.
    if (press && p->RecSafeFlag() && p->TransportState() == 2) {
        if (p->RemoteConnected())
            return true;
        // REWIND ends here, STOP goes on. Releases are not held back, so a key pressed before
        // recording can still be let go.
        if (key != SAFE && key != PLAY && key != PLAY_FP && key != STOP && key != STOP_FP)
            return true;
    }

    if (p->IsSlave()) {
        // SlaveKey turns the code into a link answer first: UP, 62, is queued as LINK_YES, 172.
        if (p->DialogManagerExists() && key != 0)
            p->QueueEvent(type, SlaveKey(key));
    } else if (p->IsMaster() && p->IsUnsoloed()) {
        p->SendButton(type, key);
    } else if (p->DialogManagerExists() && key != 0) {
        p->QueueEvent(type, key);
        // A release is queued as type 2 but does not reach PressButton.
        if (press)
            p->PressButton(key);
    }
    return key != 0;
}
