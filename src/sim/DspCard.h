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
//
// The sample clock (SampleClock.h) runs in real time by default, paced at a
// multiple of real time, stepped by a test (UseSteppedClock, then Step), or
// from a test's microsecond clock (SetClock). The card's counter (status
// word 4) is the clock's sample count modulo 2^24; while the transport
// rolls, the position (words 2 and 3) moves one sample per clock sample,
// down in reverse. The card catches up with its clock on every request and
// every Step, running the events that fall in between in sample order, so
// what a status read reports is exactly what the card did up to that
// sample.
//
// The audio-only firmware (kind AudioOnly) keeps the transport itself:
// - Command 36, {n + 4, 36, group, item, data}: group 16 reads (item 2 the
//   counter; item 3 latches the counter and the position and answers the
//   counter, items 4 and 5 the latched position low and high); group 17
//   sets (item 16 cues the position, 53 a seamless cycle: rolling forward
//   onto `to` jumps back by the length; every set is kept, see Item); group
//   8 and 9 read and write the chip registers; groups 33 and 65 the input
//   and output routing ({start + 256 x count, count words}); 128 a test
//   (answers 0); any other group a debug word (answers 0).
// - Command 35, the crossfade slots {12, 35, sub-word, sample low, high,
//   flags, play mask, monitor mask, monitor step, record play mask, record
//   monitor mask, record step}. The card holds five slots:
//     0 go: sub-word 10; word 3 is the go counter, 0 meaning now. The card
//       starts rolling when its counter reaches it (direction: flag 2).
//     1 immediate: sub-word 0 with the sample pair 0xFFFFFF, 0xFFFFFF or
//       sample 0. It takes effect at once and empties the timed slots (the
//       driver sends the queue head again after it); with flag 0x100 or
//       0x200 it stops the card.
//     2 punch-in, 3 punch-out, 4 pause: sub-word 0 with a sample; flag
//       0x100 or 0x200 makes it the pause (the card stops on the sample
//       rounded down to 64), else a slot whose record monitor mask is set is
//       the punch-in, else the punch-out. Each fires when the rolling
//       position reaches its sample, at once when it is already reached as
//       it arrives on a rolling card. A new slot of a role replaces the old.
//   Firing a slot makes its masks the card's: the record monitor mask is
//   the recording set (status word 8); the outputs of the monitor mask's
//   tracks play their inputs while the card rolls (HostAudioPlane.h).
//   Rolling shows as bit 3 of status word 6. Any stop empties every slot.
// - Command 35 with length 8, {8, 35, 10 or 20, counter, 0, flags, factor,
//   mask}: jog. 10 starts rolling (at the counter, 0 now) at the factor; 20
//   with factor 0 stops, with 0xFFFFFFFF ends the jog (the card plays on at
//   play speed), with another factor rolls at that factor (direction by
//   flag 2). In jog the position moves factor / 2^24 samples per clock
//   sample (the counter keeps the clock's pace), the rest carried to the
//   next sample, and the host buffers are played at the position's pace; a
//   slot or the end of a period never falls between two samples of a
//   faster jog.
// - Command 36 item 21 (group 17), the slip: kept with the position and the
//   clock sample it arrived at (Slips). The host streams the audio, so the
//   card's own output is not moved by it.
// - Command 33 (length 2) resets and holds: the card stops, slots empty.
// - Requests 113 and 114 (audio, length 4: {buffer, count in bytes, card
//   offset in samples, bytes per sample}) receive from and send to the
//   host buffer area (HostAudioPlane.h); 117 (mix, length 4) is logged.
//   Each block is kept as the last of its request.
// - Request 100 (the audio interrupt wait, 32 words) blocks until a period
//   of the host buffer ring ends or the card stops in one, and answers its
//   interrupt record. At a standing card it sleeps until the card starts
//   (a go, a jog, a go slot's counter reached) or a change of the clock
//   (mode, rate, counter) or a new go slot moves that moment: it does not
//   come back to look at the clock (on a test's microsecond clock it does,
//   every 20 ms, while a go waits or the card rolls). Item 49 sets the
//   ring's geometry ({words a track, log2 of the samples a buffer}); a cue
//   (item 16) restarts the ring.
// - Request 122 (the host-path status, 6 words out) answers the periods,
//   late buffers and lost records of the ring (HostPlaneCard.h).
//
// The classic and Plus firmware (kinds Classic and Plus) checks every block
// of its command table: a code's length and argument words (24-bit words,
// a track within the card, an item the command knows); a malformed block
// fails its send and is not logged (RejectedBlocks counts them). Blocks
// only the audio-only driver speaks (codes 36, 33 of length 2, 23 of
// length 3 and the crossfade shapes of 35) and codes outside the table are
// answered with 0, so a unit that streams through the audio-only driver
// runs on these cards as before. The firmware keeps the sample counts,
// direction, crossfades, go counter, arm masks and sync time (Classic),
// answers the counter (the clock's 24 bits) and the sync time a test set,
// and posts its deferred completions (message kind 65) into its message
// buffer: 64 after a pause, 65 after a go, 66 after an arm.
//
// The classic firmware reaches the disks a test attaches for ids 0 to 9
// (AttachDisk), each cluster at sector (first cluster sector + cluster x
// sectors per cluster) as command 50 gave them, in samples of the size
// command 29 set (24 bits unless told). It renders on them:
// - command 18, the crossfade blocks: each op's destination is the sum of
//   its underlay (the header's link) and its entries, each adding c1
//   samples faded in from its gain by its step, c2 at unity and c3 faded
//   out, from `start` in its cluster to `position` in the destination; a
//   source's underlay is added at unity over the source's run. Gains are
//   the 24-bit fraction carried as a 31-bit one, held within 0 and unity,
//   and the sums saturate at the sample range.
// - command 19, reversal: the first `samples` samples of each source,
//   last first, into its destination (the rest zero).
// - command 32, gain change: each sample times the gain (24-bit word, full
//   scale a linear gain of 16) moving by the slope (whole and fraction
//   words) per sample across the sections, 0 while it is negative.
// A block whose cluster has no disk or lies past its disk's end renders
// nothing of that op and answers 1.
// Command 16 runs the CDB of words 4 to 7 on the disk attached for the id
// (word 2 bits 0-3; the byte count in bits 4-22, bit 23 data to the
// device): data to the device is taken from the words transmitted before
// it (request 114), data from it is held for request 113, and the sense
// of a check condition for request 115, all counted in 32-bit words. The
// reply is the SCSI status (0xFF: no disk for the id). Command 17 copies
// (sub-code 0) each pair on its own disks and zeroes (3) clusters; a
// cluster it cannot reach answers 0xFF. A backup (1) writes each cluster to
// the tape attached for the id (AttachTape) in 512-byte fixed blocks from
// its position on, a restore (2) reads them back into the clusters; the
// clusters done go in bits 16-23 of the reply, the tape's status in bits
// 0-7 (0xFF: no tape). The self-tests (codes 3 to 9 of
// length 2, 10 of length 4) answer SetTestResult's word.
//
// Each start, stop and change of the recording set is kept as a transport
// event (TakeTransportEvents, with the transport sample, the clock sample
// and the recording set after it), for a period's interrupt record.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "sim/CardDevice.h"
#include "sim/DigitalReceiver.h"
#include "sim/HostPlaneCard.h"
#include "sim/LinkLineFrame.h"
#include "sim/SampleClock.h"

namespace sim {

class LinkLines;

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
    // How the sample clock runs: a multiple of real time (1 real time), or
    // stepped by Step.
    double clockMultiple = 1.0;
    bool steppedClock = false;
    // The chip's digital inputs (DigitalReceiver.h).
    DigitalInputs digital;
    // The control registers whose writes are logged (first to last; none
    // when first is -1), one line each through `chipLog`: "chip N: register
    // R = 0xVV" with the card's unit number and the register's new value.
    int chipLogFirst = -1, chipLogLast = -1;
    std::function<void(const std::string &)> chipLog;
};

// One of the audio-only firmware's crossfade slots as the card holds it.
struct CrossfadeSlot {
    bool pending = false;
    int64_t sample = -1;     // the slot's sample (pause: on its 64 boundary)
    uint32_t goCounter = 0;  // the go slot's counter
    uint32_t flags = 0;
    uint32_t playMask = 0, monitorMask = 0, monitorStep = 0;
    uint32_t recordPlayMask = 0, recordMonitorMask = 0, recordStep = 0;
};

// A start, stop or change of the recording set, at the transport sample
// and the clock sample where it happened.
struct TransportEvent {
    enum Kind { Start, Stop, Crossfade };
    Kind kind = Crossfade;
    int64_t sample = 0;
    int64_t clock = 0;
    uint32_t recording = 0;
};

// A slip item as the card was given it.
struct SlipItem {
    int32_t count = 0;  // the 24-bit count word, sign-extended
    int64_t position = 0;
    int64_t clock = 0;
};

// What the classic and Plus firmware's commands left on the card. Samples
// are kept as sent (high word above the 24-bit low word); -1 is the
// immediate sample.
struct ClassicState {
    int64_t cueSample = 0, punchInSample = 0, punchOutSample = 0;
    bool forward = true;
    uint32_t xfade[9] = {};
    uint32_t playbackWord = 0, playbackMask = 0;
    uint32_t writeVerify = 0, sampleBits = 0, compensation = 0;
    uint32_t goLow = 0, goHigh = 0;
    int goes = 0, pauses = 0, arms = 0;
    int64_t armSample = 0, pauseSample = 0;
    uint32_t armMasks[3] = {};
    uint32_t jogFactor = 0;
    uint32_t syncWord = 0;
    int64_t syncSample = 0;
    uint32_t fchipVersion = 0x21;
};

// The audio-only card's transport at one moment.
struct TransportState {
    int64_t clock = 0;
    uint32_t counter = 0;
    int64_t position = 0;
    bool rolling = false;
    bool reverse = false;
    bool jogging = false;
    uint32_t jogFactor = 0;
    uint32_t recording = 0;
    uint32_t playMask = 0;
    uint32_t monitorMask = 0;
};

class DspCard : public HostPlaneCard {
public:
    static constexpr int kChipRegisters = 128;
    static constexpr size_t kMaxCommandWords = 1u << 21;
    static constexpr size_t kMaxLogged = 1024;

    DspCard(Kind kind, int unit, const DspCardOptions &options);
    ~DspCard() override;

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

    // The sample clock: real time (times `multiple`), stepped, or a test's
    // microsecond clock. Step moves a stepped clock by `samples` and runs
    // what falls in between; false (nothing moved) when the clock is not
    // stepped.
    void UseRealTimeClock(double multiple = 1.0);
    void UseSteppedClock();
    // Runs the card's crystal off nominal: 1.00005 is 50 ppm fast, in every
    // clock mode, from now on (SampleClock::RateFactor). The error shows
    // while the clock runs from the crystal: the PLL on the internal source
    // or not programmed. A PLL locked to an outside reference (a test's
    // SetReference) runs at that reference's rate, whatever the crystal does.
    void SetRateFactor(double factor);
    // The sync card's frame pulse: the sync time (counter and position) is
    // latched at the pulse and held until the next one; before any pulse a
    // read of the sync time latches the moment of the read.
    void FramePulse() override;
    // The interface chip's link reset line: a rising bit 4 of register 7
    // latches the sync time too (the link's realignment reads it).
    static constexpr int kLinkResetRegister = 7;
    static constexpr uint8_t kLinkResetBit = 0x10;
    // The link's hardware lines (LinkLines.h) this card is on: the rising
    // reset bit pulses them and the reset-and-hold command holds them. A
    // pulse from any unit, here or in another process, latches the sync
    // time at the pulse's edge; one that releases a held reset first zeroes
    // the counter on that edge, with the clock's sample boundaries moved
    // onto it, so every card zeroed by one pulse counts the same from then
    // on. The lines must outlive the card or see it leave first.
    void JoinLinkLines(LinkLines &lines);
    void LeaveLinkLines();
    // A pulse at `edgeMicros` of the host's clock (SampleClock::HostMicros;
    // the lines call it).
    void LinkPulse(int64_t edgeMicros, bool release);
    // Moves the counter by `samples` (negative: a card that started late).
    void OffsetCounter(int64_t samples);
    bool Step(int64_t samples);
    SampleClock::Mode ClockMode() const;

    // Status: the clock in microseconds (default: the steady clock), the
    // transport position and its rolling, and the words the card reports.
    void SetClock(std::function<int64_t()> micros);
    void SetSampleRate(uint32_t rate);
    void SetPosition(int64_t sample, bool rolling);
    void SetStatusWord(int index, uint32_t value);  // words 6 to 15
    // 24-bit level of a card track; while it is 0, a track of the rolling
    // audio-only card that records or monitors reports the peak magnitude
    // of its input over the last kMeterWindow samples, read again only once
    // samples have rolled since the last status read, and any other track
    // the peak of what it played from the host's buffers over about the
    // last kMeterWindow samples rolled (HostAudioPlane::PlayedPeak).
    void SetLevel(int track, uint32_t level);
    static constexpr int kMeterWindow = 512;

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
    // The DSP's X, Y and P memories (space 0 to 2) as the debug command
    // reaches them: code 2 x space reads a word, 2 x space + 1 writes the
    // 24-bit word given and answers it (the classic firmware's command 23,
    // the audio-only firmware's command 36 with the code as its group). A
    // word never written reads 0.
    uint32_t DebugMemory(int space, uint32_t address) const;
    // The chip's digital input receivers (DigitalReceiver.h): the AES status
    // of a source (0 to 11 a multi-channel pair, 12 the two-channel input, -1
    // every source), the TDIF input, and how many AES status reads were
    // started and how many reads of register 0 they polled.
    void SetAESStatus(int source, const AESChannelStatus &status);
    AESChannelStatus AESStatus(int source) const;
    void SetTDIFInput(uint32_t rate, bool locked);
    int AESReadStarts() const;
    int AESStatusPolls() const;

    // What the card was given.
    std::vector<std::vector<uint32_t>> Commands() const;
    bool Booted() const;
    size_t CodeWordsLoaded() const;
    bool FirmwareStarted() const;
    std::vector<uint16_t> ChipImage() const;
    int ChipProgrammings() const;
    std::vector<uint32_t> TransmittedWords() const;
    void SetReceiveWords(std::vector<uint32_t> words);
    // The next audio-only firmware start reports no memory for its burst
    // buffers (an audio buffer size of -1).
    void NoBurstMemory(bool on);

    // The classic and Plus firmware: its state, the sync time and chip
    // version it answers, the next send of a command (and item: word 2,
    // -1 any) that fails, and the malformed blocks it refused.
    ClassicState ClassicFirmware() const;
    void SetSyncTime(uint32_t word, int64_t sample);
    void SetFchipVersion(uint32_t version);
    void FailCommand(uint32_t code, int64_t item = -1);
    void AttachDisk(int id, std::shared_ptr<class DiskImageDevice> disk);
    // A tape drive (any device answering raw SCSI commands) for an id.
    void AttachTape(int id, std::shared_ptr<LoggedDevice> tape);
    // The word the card's self-tests (codes 3 to 10) answer.
    void SetTestResult(uint32_t word);
    // The next n commands 16 and 17 answer this reply word without running.
    void ForceDiskReply(uint32_t word, int n = 1);
    int RejectedBlocks() const;
    // Whether the classic firmware takes the block as it stands.
    static bool ClassicBlockValid(const uint32_t *block, size_t words);

    // The audio-only firmware (after catching up with the clock).
    TransportState Transport();
    CrossfadeSlot Slot(int slot) const;  // 0 to 4
    std::vector<TransportEvent> TakeTransportEvents();
    std::vector<SlipItem> Slips() const;
    // The data words of the last group-17 set of an item (empty: never
    // set), and the routing the card was given (-1: never set).
    std::vector<uint32_t> Item(uint32_t item) const;
    std::array<int32_t, 24> InputRouting() const;
    std::array<int32_t, 26> OutputRouting() const;
    // The last block of an audio request (113, 114 or 117); zeros before.
    std::array<uintptr_t, 4> LastAudioRequest(uint32_t request) const;
    // The host data plane (audio-only card) is read through HostPlaneCard.
    int MixRequests() const;

private:
    // The audio-only firmware's own command codes and its mix request.
    static constexpr uint32_t kAOResetAndHold = 33, kAOCrossfade = 35, kAORegister = 36, kAOMix = 117;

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
    uint8_t ChipPeek(int reg) const;  // a read without the read's effects
    void ChipWrite(uint32_t word);    // a command-34 style write word
    void PLLChanged();
    // The sample clock's factor for the PLL's present source; a change of
    // the clock's rate (the sample rate was `rateBefore`) retimes the host's
    // record waits.
    void ApplyCrystal(uint32_t rateBefore);
    int32_t AudioRequest(uint32_t command, uintptr_t *block, size_t size);
    int32_t WaitForPeriod(uint32_t *record, size_t size);
    int64_t PeriodEndMicros(int periodsBack) const override;
    int64_t IdleWaitUntil() const override;

    // The classic and Plus firmware, under mutex: the reply of a block of
    // its table; false in *handled for a code it leaves to the others.
    uint32_t ExecuteClassic(uint32_t code, const uint32_t *block, size_t words, bool *handled);
    void PostCompletion(uint32_t parameter);
    // Renders on the attached disks; the reply (0, or 1 when a cluster
    // could not be reached).
    uint32_t RenderMunge(const uint32_t *block, size_t words);
    uint32_t RenderReverse(const uint32_t *block, size_t words);
    uint32_t RenderGain(const uint32_t *block, size_t words);
    // Each (source, destination) cluster pair of `pairs`: the destination
    // cleared and filled by `rewrite` from the source (the samples both
    // hold, at most `samples`).
    uint32_t RewriteClusters(
        const uint32_t *pairs, uint32_t n, size_t room, size_t samples,
        const std::function<void(const std::vector<uint8_t> &, std::vector<uint8_t> &, size_t, int)> &rewrite);
    // Command 16 on the disk attached for the id, command 17's jobs.
    uint32_t RunSCSI(const uint32_t *block);
    uint32_t RunClusterJob(const uint32_t *block, size_t words);
    bool ClusterIO(uint32_t low, uint32_t high, std::vector<uint8_t> *data, bool write);
    size_t ClusterBytes(int disk) const;

    // The audio-only firmware; every one runs under mutex.
    uint32_t ExecuteAudioOnly(uint32_t code, const uint32_t *block, size_t words);
    uint32_t RegisterItem(const uint32_t *block, size_t words);
    // A debug code 0 to 5 on the memories (lock held); false for others.
    bool DebugAccess(uint32_t code, uint32_t address, uint32_t value, uint32_t *answer);
    void Routing(uint32_t group, const uint32_t *block, size_t words);
    void CrossfadeCommand(const uint32_t *block, size_t words);
    void JogCommand(const uint32_t *block);
    void CatchUp() override;
    void RunFor(int64_t samples);
    int64_t Roll(int64_t samples);  // the position samples moved
    // Position samples a roll of `samples` clock samples moves (jog: at the
    // factor, never past the next position event).
    int64_t Moves(int64_t samples) const;
    // Clock samples until the position has moved `distance` samples.
    int64_t ClockFor(int64_t distance) const;
    int64_t NextPositionEventIn() const;     // position samples; -1 none
    int64_t NextEventIn() const;             // samples to the next event; -1 none
    bool RunDueEvent();                      // runs one event due now; false when none
    int64_t Distance(int64_t sample) const;  // ahead of the position in play direction
    void Fire(int slot);
    void StartRolling(uint32_t flags, bool jog);
    void StopRolling();
    void Note(TransportEvent::Kind kind);

    DspCardOptions options;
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
    SampleClock clock;
    int64_t clockSamples = 0;
    int64_t position = 0;
    bool rolling = false;
    bool reverse = false;
    bool jogging = false;
    uint32_t recording = 0;
    uint32_t playMask = 0, monitorMask = 0;
    CrossfadeSlot slots[5];
    bool jogPending = false;  // the go slot starts a jog
    static constexpr uint32_t kPlayFactor = 1u << 24;
    uint32_t jogFactor = kPlayFactor;
    uint64_t jogOwed = 0;  // position owed, in 2^-24 samples
    std::deque<SlipItem> slips;
    int64_t loopEnd = -1, loopLength = 0;
    int64_t syncCounter = 0, syncPosition = 0;
    bool syncPulsed = false;  // a frame pulse latched the sync time
    LinkLines *linkLines = nullptr;
    int linkUnit = 0;
    std::vector<LinkLineEvent> lineEvents;  // for the lines once unlocked
    void SendLineEvents();
    std::map<uint32_t, std::vector<uint32_t>> items;
    std::map<uint32_t, uint32_t> debugMemory[3];
    std::array<int32_t, 24> inputRouting;
    std::array<int32_t, 26> outputRouting;
    std::map<uint32_t, std::array<uintptr_t, 4>> audioRequests;
    std::deque<TransportEvent> events;
    bool noBurstMemory = false;
    uint32_t statusWords[16] = {};
    uint32_t levels[24] = {};
    int64_t meteredTo = 0;
    // What a full status read takes of a track's meter under mutex: a
    // fixed level, the meter held as it was, or the input to measure.
    struct MeterTake {
        uint32_t level = 0;
        bool hold = false;
        bool measure = false;
        ChannelInput input;
    };
    void TakeMeter(int track, int window, MeterTake *take);
    // The meters as last read, guarded by meterMutex (not mutex: the full
    // status read measures them after letting the card's lock go).
    std::mutex meterMutex;
    uint32_t metered[24] = {};
    uint8_t chipStatus[kChipRegisters] = {};
    uint8_t chipControl[kChipRegisters] = {};
    std::vector<std::pair<int, uint8_t>> chipWrites;
    DigitalReceiver digitalReceiver;
    int unsettledReads = 0;
    bool dropout = false;
    bool forcedUnlock = false;
    std::map<int, double> references = {{0, 3255.2}};
    double pllRate = 0;
    double crystalFactor = 1.0;
    std::vector<uint32_t> transmitted;
    std::vector<uint32_t> toReceive;
    int mixRequests = 0;
    ClassicState classic;
    struct DiskGeometry {
        uint32_t sectorsPerCluster = 0;
        uint32_t firstSector = 0;
    };
    std::map<int, std::shared_ptr<class DiskImageDevice>> disks;
    std::map<int, std::shared_ptr<LoggedDevice>> tapes;
    // One raw SCSI command on a tape: its status.
    uint8_t TapeCommand(LoggedDevice &tape, const uint8_t *cdb, std::vector<uint8_t> *data, bool out);
    std::map<int, DiskGeometry> geometry;
    std::deque<uint32_t> pendingOut;   // words sent ahead of a command 16 or 17
    std::vector<uint32_t> senseWords;  // the sense of the last check condition
    uint32_t testResult = 0;
    uint32_t forcedReply = 0;
    int forcedReplies = 0;
    std::vector<std::pair<uint32_t, int64_t>> failCommands;
    int rejected = 0;
};

}  // namespace sim
