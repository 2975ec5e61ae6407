// The interface chip's digital input receivers as its status registers show
// them: the AES receiver (the two-channel input and the twelve pairs of the
// multi-channel interface) and the TDIF input's rate and lock.
//
// The status select (control register 32, bits 4-7) decides what status
// register 0 bits 0-2 and 5 show:
// - selects 12, 14 and 15 show the AES receiver: bits 0-2 the receiver error
//   code of the source it watches, bit 5 set while a status read is not ready
//   yet; status registers 2 and 3 show that source's channel status bytes 0
//   and 3. Select 12 watches the two-channel input; 14 and 15 latch the pair
//   last selected by a select of 0 to 11.
// - every other select shows the TDIF input: bits 0-1 its rate (0 48 kHz,
//   1 44.1 kHz, 2 32 kHz, 3 none), bit 2 set while it is not locked.
// Setting bit 3 of control register 7 restarts the AES status reading: the
// next `readyAfter` reads of register 0 in the AES view show bit 5 (a
// negative `readyAfter` never gets ready).
//
// Not thread-safe: the card holds it under its own lock.
#pragma once

#include <cstdint>

namespace sim {

// One AES source as the receiver reports it.
struct AESChannelStatus {
    uint8_t byte0 = 0x85;  // channel status byte 0: professional, 48 kHz, no emphasis
    uint8_t byte3 = 0x02;  // byte 3: the consumer rate code (48 kHz)
    uint8_t error = 0;     // receiver error code, 0 to 7 (0 and 4 mean no error)
    int readyAfter = 1;    // polls that show "not ready" after a restart; -1 never ready
};

// What the unit configuration sets: every AES source alike, and the TDIF input.
struct DigitalInputs {
    AESChannelStatus aes;
    uint32_t tdifRate = 48000;  // 32000, 44100, 48000; anything else reads as no signal
    bool tdifLocked = true;
};

class DigitalReceiver {
public:
    static constexpr int kPairs = 12;
    static constexpr int kTwoChannelInput = 12;
    static constexpr int kSources = 13;
    static constexpr int kStatusSelectRegister = 32;
    static constexpr int kRestartRegister = 7;
    static constexpr uint8_t kRestartBit = 0x08;
    static constexpr uint8_t kNotReadyBit = 0x20;

    explicit DigitalReceiver(const DigitalInputs &inputs = {});

    // A control register write (`before` the register's value before it).
    void ControlWritten(int reg, uint8_t before, uint8_t value);
    // The bits of status register 0 it drives (0-2 and 5).
    uint8_t Register0() const;
    // Status registers 2 and 3 in the AES view; false when not its to show.
    bool ChannelStatus(int reg, uint8_t *value) const;
    // The effect of reading status register 0.
    void Register0Read();

    // Source 0 to 11 a pair, 12 the two-channel input, -1 every source.
    void SetAES(int source, const AESChannelStatus &status);
    AESChannelStatus AES(int source) const;
    void SetTDIF(uint32_t rate, bool locked);
    int ReadStarts() const { return starts; }
    int StatusPolls() const { return polls; }

private:
    bool AESView() const;

    AESChannelStatus sources[kSources];
    uint32_t tdifRate;
    bool tdifLocked;
    uint8_t select = 0;  // the status select (register 32 bits 4-7)
    int watched = kTwoChannelInput;
    int notReady = 0;  // polls left that show "not ready"; -1 never ready
    int starts = 0;
    int polls = 0;
};

}  // namespace sim
