// The key lights of the front panel, its meter bridge, the second front
// panel and meter bridge (tracks 25 to 48) and the remote unit, addressed by
// key code (0 to 601).
//
// Each device keeps its lights as a byte buffer: light k is bit (k mod 7) of
// byte (k div 7), bit value 0 lit and 1 dark, every byte 0x7F (all dark)
// after Reset. Switching a key's light switches it on every device that
// shows that key; the class-wide maps from key code to light number are
// built once (Init) from fixed tables and never change while sets read them.
// The remote unit's buffer is 17 bytes for the second model and 9 for the
// first; Reset re-sizes it for the model attached (MORVA_veroZadirFlag) and
// keeps every key's state. The remote unit's PLAY/STOP light swap of the
// custom key map is an overlay (DISPLAY_CustomLEDmap) on the fixed maps.
//
// The packed form (CopyTo/CopyFrom, DataSize bytes) numbers every key that
// has a light on any device by a common bit, bit 0 of byte 0 first; it is
// how a unit's lights travel between linked units.
//
// Threads: every buffer operation holds the set's lock, so the controller,
// the dialogs, the link and the bus transmitters share one set.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "rtx/ThreadSafety.h"

class RemoteBusTransmitter;

class LED {
public:
    static constexpr unsigned kKeyCodes = 602;
    // The project number light's value while blank.
    static constexpr int kDigitBlank = -1;
    static constexpr int kFPSize = 8, kQuelIISize = 17, kQuelISize = 9, kMBSize = 16;
    // The remote unit's two project digits: the first key of each seven.
    static constexpr unsigned kLeftDigitKey = 154, kRightDigitKey = 162;

    // `fixedModelII`: the remote-unit buffer stays sized for the second
    // model whatever is attached (the local set of a unit, which a later
    // detection must never leave too small).
    explicit LED(bool fixedModelII = false);
    LED(const LED &) = delete;
    LED &operator=(const LED &) = delete;

    // Switches the light of a key code on every device that has it (on 0
    // dark, any other value lit); codes outside the table are ignored.
    void ButtonLight(unsigned code, int on);
    // The same for `count` consecutive key codes from `first` (on[i] for
    // code first + i), under one hold of the buffers' lock: a whole row
    // of keys changes at once for a reader of the buffers.
    void ButtonLights(unsigned first, const uint8_t *on, int count);
    // 1 when the key's light was last switched on, 0 when off or outside
    // the table. Each key keeps its own state, also a key whose light it
    // shares with another on a device (PLAY and PLAY (FP) on the front
    // panel: the device shows the one switched last) and a key no device
    // shows.
    int ButtonLight(unsigned code) const;
    // Lights switched on or off since construction (a light set to the
    // value it has counts too).
    long Writes() const { return writes.load(std::memory_order_relaxed); }

    // One light of one device's buffer; lights outside the buffer are
    // ignored (and read dark).
    void FPLight(int light, int on) { Light(kFPBank, light, on); }
    void QuelLight(int light, int on) { Light(kQuelBank, light, on); }
    void MBLight(int light, int on) { Light(kMBBank, light, on); }
    void FP48Light(int light, int on) { Light(kFP48Bank, light, on); }
    void MB48Light(int light, int on) { Light(kMB48Bank, light, on); }
    int FPLight(int light) const { return Light(kFPBank, light); }
    int QuelLight(int light) const { return Light(kQuelBank, light); }
    int MBLight(int light) const { return Light(kMBBank, light); }
    int FP48Light(int light) const { return Light(kFP48Bank, light); }
    int MB48Light(int light) const { return Light(kMB48Bank, light); }

    // Digit 0 to 9 on the seven segment keys from firstKey (a digit above
    // 9 shows its last decimal digit); DigitLightOff darkens all seven.
    void DigitLight(unsigned char digit, unsigned firstKey);
    void DigitLightOff(unsigned firstKey);
    // The remote unit's two-digit project display: -1 both dark, else the
    // left digit (number div 10) mod 10 and the right digit number mod 10.
    // The value last asked for reads back (0 to 99, else -1).
    void DigitLight(int number);
    int DigitLight() const { return digit.load(std::memory_order_relaxed); }
    // One step of a number scrolling in: mode 0 both dark, 1 the left dark
    // and the right number mod 10, 2 both digits, 3 the left number mod 10
    // and the right dark; other modes change nothing.
    void ScrollDigitLight(int value, int mode);
    int ScrollValue() const { return scrollValue.load(std::memory_order_relaxed); }
    int ScrollMode() const { return scrollMode.load(std::memory_order_relaxed); }

    // The front panels show their shifted layout (non-zero on).
    void ShiftFlag(int on) { shift.store(on ? 1 : 0, std::memory_order_relaxed); }
    int ShiftFlag() const { return shift.load(std::memory_order_relaxed); }
    // The key codes whose lights are on, lowest first.
    std::vector<unsigned> LitKeys() const;

    // Re-sizes the buffers for the remote unit attached, keeping every key's
    // light state.
    void Reset();
    // The light commands of one frame: 0, or the transmitter's first
    // non-zero result. The remote unit's lights (and the clapper timecode
    // of the display set) go out only while the bus reports it connected.
    int Send(RemoteBusTransmitter *tx);

    // The packed form: DataSize() bytes.
    static int DataSize() { return (CommonBitCount() + 7) / 8; }
    void CopyTo(void *data) const;
    void CopyFrom(const void *data);
    // The remote unit's light bytes as sent.
    std::vector<uint8_t> QuelData() const;
    int QuelSize() const;

    // The class maps: light number of a key code per device (-1 none), and
    // the common bits. Init builds them (once; later calls do nothing).
    enum Device { FrontPanel, RemoteUnitI, RemoteUnitII, MeterBridge, FrontPanel2, MeterBridge2, kDevices };
    static int LightOf(Device device, unsigned code);
    static int CommonBitOf(unsigned code);
    static unsigned KeyOfCommonBit(int bit);
    static int CommonBitCount();
    static void Init();
    static void Quit();
    // Whether the tables are built.
    static bool Ready();

private:
    struct Buffer {
        uint8_t *bytes;
        int size;
    };
    // The five light buffers, in the order the frame sends them.
    enum Bank { kFPBank, kQuelBank, kMBBank, kFP48Bank, kMB48Bank };
    Buffer BufferOf(Bank bank) REQUIRES(mutex);
    // One light of one buffer, under the lock.
    void Light(Bank bank, int light, int on);
    int Light(Bank bank, int light) const;
    // The remote unit's light of a key for the model of this set, with the
    // custom map's PLAY/STOP overlay.
    int QuelLightOf(unsigned code) const REQUIRES(mutex);
    static void SetBit(uint8_t *bytes, int size, int light, int on);
    static int GetBit(const uint8_t *bytes, int size, int light);
    void SetLocked(unsigned code, int on) REQUIRES(mutex);
    int GetLocked(unsigned code) const REQUIRES(mutex);
    int SendPanel(RemoteBusTransmitter *tx, unsigned char system, const uint8_t *bytes) REQUIRES(mutex);

    const bool fixedModelII;
    mutable CheckedMutex mutex;
    uint8_t fp[kFPSize] GUARDED_BY(mutex);
    uint8_t quel[kQuelIISize] GUARDED_BY(mutex);
    uint8_t mb[kMBSize] GUARDED_BY(mutex);
    uint8_t fp48[kFPSize] GUARDED_BY(mutex);
    uint8_t mb48[kMBSize] GUARDED_BY(mutex);
    uint8_t keyState[kKeyCodes] GUARDED_BY(mutex) = {};
    // 1 while the buffers show the key's state as its last write set it: a
    // write of the same state then changes nothing and is skipped. Never 1
    // for a key that shares a light; cleared by a light set by number and
    // by Reset.
    uint8_t inBuffers[kKeyCodes] GUARDED_BY(mutex) = {};
    int quelSize GUARDED_BY(mutex) = kQuelIISize;
    std::atomic<long> writes{0};
    std::atomic<int> digit{kDigitBlank};
    std::atomic<int> scrollValue{0};
    std::atomic<int> scrollMode{0};
    std::atomic<int> shift{0};
};

// Moves the remote unit's PLAY and STOP lights for a custom key map: with
// the second model attached maps 1 and 3 show PLAY on light 52 and STOP on
// 51, every other map PLAY on 51 and STOP on 52; the first model's lights
// stay. The display set's lights move with it.
void DISPLAY_CustomLEDmap(int map);
// Whether PLAY and STOP lights are swapped at present.
bool DISPLAY_PlayStopSwapped();
