// A simulated DSP card (classic, Plus or audio-only) behind its device file
// "/dev/misc/morva/tovel/N": the boot requests with their framing checks,
// the firmware-loaded query, the chip image download, the command channel
// (110/111) with a reply per command, the message buffer (120), the status
// block (121) from a sample clock, word transfers, and the interface chip's
// register file.
//
// The card checks framing only: a download must say how many words follow
// and hold that many; the content of the images is not looked at.
//
// Tests drive it directly: they post messages, inject failures (send, wait,
// chip programming, one "not yet" message read), set chip status registers
// and status words, and read the command log and the chip write log. Every
// member is safe to call from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "sim/CardDevice.h"

namespace sim {

struct DspCardOptions {
    // The word request 105 answers: 0 when the card needs its firmware,
    // else a running firmware (model code in the low 8 bits).
    uint32_t runningFirmware = 0;
    // The interface chip's hardware version (command 0, item 7).
    uint32_t hardwareVersion = 1;
    // The sample clock rate of the status block.
    uint32_t sampleRate = 48000;
    // Whether this board carries the sync processor (chip status register 1
    // bit 6 clear).
    bool syncProcessor = true;
    // The answers (bits 4 and 5 of chip status register 1) of the boards a
    // register-32 select code asks for; a select without an entry answers
    // 0x30 (absent).
    std::map<uint8_t, uint8_t> boards = {{0x22, 0x10}, {0xC0, 0x20}};
    // Whether the biphase input is fitted (status register 1 bit 7 clear).
    bool biphaseInput = true;
};

class DspCard : public CardDevice {
public:
    static constexpr int kChipRegisters = 128;
    static constexpr size_t kMaxCommandWords = 1u << 21;
    static constexpr size_t kMaxLogged = 1024;

    DspCard(Kind kind, int unit, const DspCardOptions &options);

    int32_t Control(uint32_t command, void *argument, size_t size) override;

    // The running firmware word of request 105 (0: needs loading).
    void SetRunningFirmware(uint32_t word);
    // The next n sends (110) or waits (111) fail.
    void FailSends(int n);
    void FailWaits(int n);
    // The next n chip programmings report this error code.
    void FailChipProgramming(int n, uint32_t code = 1);

    // Messages: five words each (message word and four payload words).
    void PostMessage(uint32_t word, uint32_t p0 = 0, uint32_t p1 = 0, uint32_t p2 = 0, uint32_t p3 = 0);
    void LoseMessages(uint32_t n);
    // The next message read answers -1 (parameters not yet available).
    void AnswerNotReadyOnce();

    // Status: the clock in microseconds (default: the steady clock), the
    // transport position and its rolling, and the words the card reports.
    void SetClock(std::function<int64_t()> micros);
    void SetSampleRate(uint32_t rate);
    void SetPosition(int64_t sample, bool rolling);
    void SetStatusWord(int index, uint32_t value);  // words 6 to 15
    void SetLevel(int track, uint32_t level);       // 24-bit level of a card track

    // Interface chip: status registers read by command 33, control
    // registers written by command 34 (in order in the write log).
    //
    // Status register 0 shows the PLL unlocked (bit 6) for kSettleReads
    // reads after a change of the PLL source, dividers or speed mode, and
    // the reference dropout (bit 7) while set by a test. Register 1 shows the
    // board the register-32 select asks for in bits 4 and 5, the sync
    // processor (bit 6 clear) and the biphase input (bit 7 clear); register
    // 7 the hardware version. The PLL sets the card's sample clock: the
    // source's reference (internal 3255.2 Hz, others set by a test) times
    // the divider ratio of registers 20 to 23, / 256, times the speed mode's
    // range (register 11 bits 0-1).
    static constexpr int kSettleReads = 3;
    void SetChipStatus(int reg, uint8_t value);
    void SetReferenceDropout(bool on);
    void SetPLLUnlocked(bool on);
    void SetReference(int source, double hz);
    void SetBoard(uint8_t select, uint8_t answer);
    void SetSyncProcessor(bool on);
    // The sample rate the PLL model runs the card at (0 before the dividers
    // are written).
    double PLLSampleRate() const;
    uint8_t ChipControl(int reg) const;
    std::vector<std::pair<int, uint8_t>> ChipWrites() const;

    // What the card was given.
    std::vector<std::vector<uint32_t>> Commands() const;
    bool Booted() const;
    size_t CodeWordsLoaded() const;
    bool FirmwareStarted() const;
    std::vector<uint16_t> ChipImage() const;
    int ChipProgrammings() const;
    std::vector<uint32_t> TransmittedWords() const;
    void SetReceiveWords(std::vector<uint32_t> words);

private:
    int32_t Boot(uint32_t *block, size_t size);
    int32_t Download(uint32_t *block, size_t size);
    int32_t Run(uint32_t *block, size_t size);
    int32_t Send(uint32_t *block, size_t size);
    int32_t Wait(uint32_t *block, size_t size);
    int32_t ReadMessages(uint32_t *block, size_t size);
    int32_t ReadStatus(uint32_t *block, size_t size);
    int32_t DownloadChip(uintptr_t *block, size_t size);
    int32_t Transfer(uint32_t command, uintptr_t *block, size_t size);
    uint32_t Execute(const uint32_t *block, size_t words);  // the reply of a command
    uint8_t ChipRead(int reg);
    void PLLChanged();

    DspCardOptions options;
    mutable std::mutex mutex;
    // Everything below is guarded by mutex.
    bool booting = false;
    bool configured = false;
    bool started = false;
    int downloads = 0;
    size_t codeWords = 0;
    int failSends = 0, failWaits = 0, failPrograms = 0;
    uint32_t programError = 0;
    bool commandPending = false;
    uint32_t reply = 0;
    std::vector<std::vector<uint32_t>> commands;
    std::vector<uint16_t> chipImage;
    int chipProgrammings = 0;
    std::deque<std::array<uint32_t, 5>> messages;
    uint32_t lost = 0;
    bool notReadyOnce = false;
    std::function<int64_t()> clock;
    int64_t clockStart = 0;
    int64_t position = 0;
    int64_t rollingSince = 0;
    bool rolling = false;
    uint32_t statusWords[16] = {};
    uint32_t levels[24] = {};
    uint8_t chipStatus[kChipRegisters] = {};
    uint8_t chipControl[kChipRegisters] = {};
    std::vector<std::pair<int, uint8_t>> chipWrites;
    int unsettledReads = 0;
    bool dropout = false;
    bool forcedUnlock = false;
    std::map<int, double> references = {{0, 3255.2}};
    double pllRate = 0;
    std::vector<uint32_t> transmitted;
    std::vector<uint32_t> toReceive;
};

}  // namespace sim
