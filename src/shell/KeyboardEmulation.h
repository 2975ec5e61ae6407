// A computer keyboard as a front panel: every key stands for one panel key.
// The filter first repairs the raw key messages of the attached controller
// keyboard (its Pause key arrives as left Control then Num Lock; Scroll
// Lock and Caps Lock are swallowed); the emulation then turns each key-down
// and key-up into a panel key event for the dialog manager, sends it to a
// soloed link slave, or applies the link-slave and record-safe rules.
#pragma once

#include <cstdint>
#include <memory>

// One keyboard message: its code (platform::KeyMessageCode) and the raw
// key code of the key.
struct KeyMessage {
    uint32_t what = 0;
    int32_t key = 0;
};

// The filter's state belongs to one message stream (one window's thread).
class KeyboardFilter {
public:
    // True when the message is to be dropped. When a held message is handed
    // back through `handBack`, the caller delivers it before `message`;
    // `held` is set to 1 when the filter keeps a copy of `message`.
    bool Translate(KeyMessage *message, std::unique_ptr<KeyMessage> *handBack, int *held);

    int PauseKeyHunt() const { return pauseKeyHunt; }

private:
    int pauseKeyHunt = 0;  // pulses left in a Pause hunt, 0 when none runs
    std::unique_ptr<KeyMessage> leftCtrlMessage;
};

// The calling thread's own filter.
bool M_TranslateKeyboardKey(KeyMessage *message, std::unique_ptr<KeyMessage> *handBack, int *held);

// The raw key code (0..105) to panel key code; 0 for no panel key.
constexpr int kKeyToButtonEntries = 106;
extern const uint32_t KeyToButtonTable[kKeyToButtonEntries];

// What the emulation asks of the controller, the remote bus, the link, the
// dialog manager and the main screen. The start-up installs the real one;
// with none installed the recorder is idle, unlinked and has no dialog
// manager.
class KeyEmulationPeers {
public:
    virtual ~KeyEmulationPeers() = default;
    virtual bool RecSafeFlag() = 0;
    virtual int TransportState() = 0;  // 2 while recording
    virtual bool RemoteConnected() = 0;
    virtual bool IsSlave() = 0;
    virtual bool IsMaster() = 0;
    virtual bool IsUnsoloed() = 0;
    virtual void SendButton(uint32_t type, uint32_t key) = 0;
    virtual bool DialogManagerExists() = 0;
    // Queues the event (type, key, 0, 0, no text) with limit 0.
    virtual void QueueEvent(uint32_t type, uint32_t key) = 0;
    // Lights the key on the main screen.
    virtual void PressButton(uint32_t key) = 0;
};
void M_SetKeyEmulationPeers(KeyEmulationPeers *peers);

// True when the key is a panel key and the message is handled; false for
// messages that are not key messages and for keys without a panel key.
bool M_EmulateQuelKey(const KeyMessage *message);
