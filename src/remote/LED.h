// The key lights of the front panel, the remote units and the meter bridge,
// addressed by key code, and the two-digit project number light.
//
// An LED object keeps the state of every key code 0 to kKeyCodes - 1 in
// memory; the panel link sends what changed. Any task sets and reads lights
// without a lock: each light is one atomic word.
//
// The statics build and release the key-to-light tables at start-up and
// shut-down.
#pragma once

#include <atomic>
#include <vector>

class LED {
public:
    static constexpr unsigned kKeyCodes = 602;
    // The project number light's value while blank.
    static constexpr int kDigitBlank = -1;

    LED() = default;
    LED(const LED &) = delete;
    LED &operator=(const LED &) = delete;

    // Switches the light of a key code (non-zero on); codes outside the
    // table are ignored.
    void ButtonLight(unsigned code, int on);
    // The light of a key code: 1 on, 0 off (0 outside the table).
    int ButtonLight(unsigned code) const;
    // Lights switched on or off since construction (a light set to the
    // value it has counts too).
    long Writes() const { return writes.load(std::memory_order_relaxed); }
    // The project number light: 0 to 99, or -1 blank (any other value
    // blanks it).
    void DigitLight(int value);
    int DigitLight() const { return digit.load(std::memory_order_relaxed); }
    // One step of a scrolling three-digit number: the value shown and the
    // step's mode (1 one digit at the right, 2 two digits, 3 one digit at
    // the left, 0 dark).
    void ScrollDigitLight(int value, int mode);
    int ScrollValue() const { return scrollValue.load(std::memory_order_relaxed); }
    int ScrollMode() const { return scrollMode.load(std::memory_order_relaxed); }

    // The panel's shift indicator (non-zero on).
    void ShiftFlag(int on) { shift.store(on ? 1 : 0, std::memory_order_relaxed); }
    int ShiftFlag() const { return shift.load(std::memory_order_relaxed); }
    // The key codes whose lights are on, lowest first.
    std::vector<unsigned> LitKeys() const;

    static void Init();
    static void Quit();
    // Whether the tables are built.
    static bool Ready();

private:
    std::atomic<unsigned char> lights[kKeyCodes] = {};
    std::atomic<long> writes{0};
    std::atomic<int> digit{kDigitBlank};
    std::atomic<int> scrollValue{0};
    std::atomic<int> scrollMode{0};
    std::atomic<int> shift{0};
};
