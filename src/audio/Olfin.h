// The interface chip driver: one object, theOlfin, for the chip on every
// card. The chip has no device of its own: each register read or write is a
// command of the card driver (theTovel) to one card or to every card (-1).
//
// Control registers are write-only: the driver keeps a shadow per card and
// register, and every field change is computed from the shadow and written
// whole (a read-modify-write never reads the chip). A read of register r
// returns the chip's status register r, not the control register.
//
// Threads: the controller task (engine operations and the synchroniser's
// pass) and the sync card's interrupt thread call it; callers keep to one
// thread per register by the engine's order of calls, so the shadows have no
// lock (as the hardware they mirror). The AES channel-status reads are the
// exception: the synchroniser's thread and the callers of its getters run
// them, and the semaphore "Olfin::AES" keeps their select-pulse-poll
// sequences (status select, register 7, 12 and 0) from interleaving.
//
// This file's slices: Olfin.cpp (registers, lifetime, initialisation),
// OlfinBoards.cpp (installed boards), OlfinStatus.cpp (PLL status, watchdog,
// interrupt source, link and output lines), OlfinClock.cpp (clocking and
// sync reference selection), OlfinDigital.cpp (digital interface settings
// and the digital input tracks), OlfinAES.cpp (AES channel status reads).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/AdatParameters.h"
#include "audio/MTCCallbacks.h"
#include "audio/OlfinDivider.h"
#include "model/ChannelMask.h"
#include "rtx/ErrorCodes.h"
#include "rtx/ThreadSafety.h"

class SMPTEIn;
class SMPTEOut;
class MIDIParser;
class MIDIMessage;
class TimedMIDIMessage;
class SystemExclusive;
class RTXSemaphore;
class SMPTE;

class Olfin {
public:
    static constexpr int kCards = 2;
    static constexpr int kRegisters = 96;
    // The chip's internal reference (Hz).
    static constexpr double kVarispeedReference = 3255.2;

    // Boards answering in register 1 after a select code in register 32.
    enum CardType : int {
        AnalogBoard1 = 0,
        AnalogBoard2 = 1,
        AnalogBoard3 = 2,
        DigitalBoard = 3,
        TDIFBoard = 4,
        AESBoard = 5,
        ADATBoard = 6,
        SyncIOBoard = 7,
        UnprobedBoard = 8,
    };
    // Interrupt sources (register 5 bits 0 to 2; bit 2 enables).
    enum NMISource : unsigned char { NMILinkReset = 4, NMIDefault = 5, NMIBiphaseFree = 6, NMIVideo = 7 };
    // PLL source codes (register 0 bits 0 to 3).
    enum PLLSource : int {
        SourceInternal = 0,
        SourceSMPTE = 1,
        SourceFreeTimecode = 2,
        SourceTDIF0 = 3,
        SourceWordClock = 4,
        SourceTDIF1 = 5,
        SourceVideo = 6,
        SourceBiphase = 9,
        SourceLink = 10,
        SourceADAT = 11,
    };

    virtual ~Olfin();
    Olfin(const Olfin &) = delete;
    Olfin &operator=(const Olfin &) = delete;

    // Makes the object (theOlfin) and the sync card driver; returns it.
    static Olfin *Create();
    // The initialisation sequence. Returns the sync card's start result; the
    // first register write the card driver refused is logged and kept in
    // RegisterFailure().
    virtual err::Code Initialize(int adaFlag);
    void Shutdown();

    // ---- register access ----------------------------------------------------
    // Each returns the card driver's answer to the command (the first card's
    // refusal for a field change on every card); err::CantExecuteCommand without a card
    // driver or for a register outside the register file. A write stores the
    // shadow whatever the card answers.
    err::Code Read(int reg, int *value, int card);
    err::Code Write(int reg, int value, int card);
    err::Code WriteOlfin(int reg, int value, int card) { return Write(reg, value, card); }
    err::Code Set(int reg, int bits, int card);
    err::Code Clear(int reg, int bits, int card);
    err::Code MaskedSet(int reg, int mask, int value, int card);
    // The first register command refused since Initialize began (NoError
    // when none): the driver's own sequences go on after a refused write.
    err::Code RegisterFailure() const { return registerFailure; }
    // The shadow of a register (0 outside the register file).
    int Shadow(int reg, int card) const;
    void DebugOlfinRegisters(int first, int count);
    void EnableCardID(CardType type, int card);
    void EnableSic1Status(int select, int card);

    // ---- boards ----------------------------------------------------------------
    void CheckInstalledBoards();
    int Is48kHzCapable() const { return 1; }
    int HasVashen() const { return 1; }
    int Is96kHzCapable() const;
    int Is192kHzCapable() const;
    unsigned long InstalledMaxSampleRateAES() const { return maxRateAES; }
    unsigned long InstalledMaxSampleRateTDIF() const { return maxRateTDIF; }
    unsigned long InstalledMaxSampleRateADAT() const { return maxRateADAT; }
    unsigned long InstalledMaxSampleRateMADI() const { return maxRateMADI; }
    unsigned long InstalledMaxSampleRateAnalogIn() const { return maxRateAnalogIn; }
    unsigned long InstalledMaxSampleRateAnalogOut() const { return maxRateAnalogOut; }

    // ---- status, watchdog, interrupt source ------------------------------------
    // Reads the PLL status: locked after enough clean reads, dropout by a
    // running average. Returns the read's status (a read the card does not
    // answer counts as unlocked).
    err::Code GetPLLStatus(int *locked, int *dropout);
    int PLLIsLocked();
    int PLLReferenceDropout();
    int DidPLLGlitch();
    void PLLGlitched() { ++pllGlitchCount; }
    void SetWatchdog();
    void ClearWatchdog();
    void SelectDefaultWatchdog();
    int IsWatchdogActive();
    void SetNMISource(unsigned char source, int card);
    unsigned char GetNMISource(int card) const;
    void SelectNMISource(int pllSource);
    void SelectVideoNMI() { SetNMISource(NMIVideo, 0); }
    void SelectChaseNMI() { SetNMISource(chaseNMISource, 0); }
    void SelectDefaultNMI() { SetNMISource(defaultNMISource, 0); }

    // ---- link, 48-track and output lines ----------------------------------------
    void SelectRovazUrizMasterMode();
    void SelectRovazUrizSlaveMode();
    void DisableRovazUriz();
    void PulseRovazUrizReset();
    void ResetRovazUrizSlaves();
    void EnableRovazUrizResetNMI();
    void EnableRovazUrizMeasure() { EnableRovazUrizResetNMI(); }
    void RovazUrizResetAndHold();
    void MV48SyncReset();
    void SelectBNCOutLoopThru() { Keep(Clear(6, 0x10, 0)); }
    void SelectBNCOutWordClock() { Keep(Set(6, 0x10, 0)); }
    void EnableHybrids() { Keep(Set(7, 0x03, -1)); }
    void DisableHybrids() { Keep(Clear(7, 0x03, -1)); }
    void EightBusMode(int on);
    void SetAnalogInputLevel(int level);
    void SetAnalogOutputLevel(int level);

    // ---- clocking and sync reference selection ----------------------------------
    // Each returns err::NoError when the PLL runs on the new reference;
    // err::BadValue for a rate outside the chip's range or an unknown frame
    // or video rate, err::CantExecuteCommand for a speed the boards cannot
    // run (no 2x or 4x converters, varispeed refused).
    err::Code SelectVCOFreq(unsigned long rate, int lockSpeed);
    err::Code SelectVideoVCOFreq(unsigned long rate, int videoRate, int canVarispeed, int lockSpeed);
    err::Code SelectWordclockVCOFreq(unsigned long rate, int wordClockRate, int canVarispeed, int lockSpeed);
    err::Code SelectVideoVSync(unsigned long rate, int videoRate);
    err::Code SelectSMPTEVideoVSync(unsigned long rate, int videoRate) { return SelectVideoVSync(rate, videoRate); }
    err::Code SelectWordClockSync(unsigned long rate);
    err::Code SelectVariableWordClockSync(unsigned long rate, unsigned long reference, int lockSpeed);
    err::Code SelectBiphaseSync(unsigned long rate, unsigned long biphase, int lockSpeed);
    err::Code SelectRovazUrizSync(unsigned long rate);
    err::Code SelectSMPTESync(unsigned long rate, int smpteRate, int lockSpeed);
    err::Code SelectSMPTEFreeSync(unsigned long rate, int smpteRate, int lockSpeed);
    err::Code SelectMTCSync(unsigned long rate, int smpteRate);
    err::Code SelectBiphaseFreeSync(unsigned long rate, unsigned long biphase, int lockSpeed);
    err::Code SelectTDIFSync(unsigned long rate, int clockSource);
    err::Code SelectADATSync(unsigned long rate);
    err::Code SelectMADISync(unsigned long rate, int multiplier);
    void SelectAESSync();
    void SelectAESMultiSync();
    // Timecode inputs: make sure the sync card reads the input and its
    // free-wheel logic runs on it.
    void StartSMPTEIn();
    // Loads the sync processor's configuration with timecode input when it
    // has none and can change its configuration.
    void SwitchSyncProcConfigToSMPTEIn();
    void StartMTCIn();
    void StartBiphaseInFree();
    void RestartBiphaseAveraging();
    void SelectSMPTEDigitalSync(unsigned long, int, int) { SelectAESSync(); }
    void DeSelectAESSync() { SelectDefaultWatchdog(); }
    void DeSelectAESMultiSync() { SelectDefaultWatchdog(); }
    void DeSelectADATSync() { SelectDefaultWatchdog(); }
    void DeSelectMADISync() { SelectDefaultWatchdog(); }
    void DeSelectTDIFSync() { SelectDefaultWatchdog(); }
    void SelectAESIn(int) {}
    unsigned long GetMinimumVCOFreq() const;
    unsigned long GetMaximumVCOFreq() const;
    unsigned long GetMaximum24TrackVCOFreq() const;
    // Takes the range (1x, 2x, 4x) of a rate; *out is 0.
    void SetSampleRateRange(int rate, unsigned int *out);
    void RephaseSync(int on, int kind);
    err::Code StartTRATE(double frameRate, double rate);
    // The sample-rate multiplier the audio interface sets on a Plus card.
    void SampleRateMultiplier(int m) { sampleRateMultiplier = m; }
    int IsResyncRequested();

    // A sync card interrupt record, on the sync card's interrupt thread:
    // source bits (bit 5 a timecode input frame for the reader, bit 6 a MIDI
    // time code quarter frame to send), the interrupt time, the 16-bit status
    // and the 10-byte frame word. Returns the quarter frame's result when bit
    // 6 is set, else the reader's. The chip also keeps the last records for
    // diagnostics.
    int HandleInterrupt(unsigned char source, long long time, unsigned long status, const unsigned char *word);
    struct InterruptRecord {
        unsigned char source;
        long long time;
        unsigned short value;
    };
    std::vector<InterruptRecord> Interrupts() const;
    static constexpr size_t kKeptInterrupts = 256;

    // ---- timecode input (the reader) ----------------------------------------------
    SMPTEIn *TimecodeReader() { return smpteIn.get(); }
    MIDIParser *Parser() { return midiParser.get(); }
    // 0 without a timecode input; else the reader's current time into t
    // (subframes 0, t keeps its rate) and 1 while the time changes or for
    // 200 ms after its last change, 0 while it stands still.
    int ReadCurrentSMPTEInTime(SMPTE *t);
    int SMPTEInIsPlaying() const;
    int SMPTEInIsForward() const;
    int SMPTEInIsDropFrame() const;
    int SMPTEInIsColorFrame() const;
    int SMPTEInIsValid() const;
    long long GetSMPTEInSysTimeStamp() const;
    long long GetSMPTEInPreviousSysTimeStamp() const;
    int GetSMPTEInRate() const;
    void SMPTEInResetConsecutiveFramesCount();
    int SMPTEInConsecutiveFramesCount() const;
    bool SMPTEInConsecutiveFrameErrors() const;
    void SetSMPTETrigger();
    void ClearSMPTETrigger();
    void HoldSMPTETrigger();
    int DidSMPTETriggerHit() const;
    int ReadLatchedSMPTEInTime(SMPTE *t);
    bool CanSMPTEFreewheel() const { return true; }
    void SetSMPTEIn() {}
    void SwitchSyncProcConfigToMTCIn() {}

    // ---- timecode output ------------------------------------------------------------
    // The setters return err::CantExecuteCommand without the output (no
    // timecode output on the sync card, no MIDI port for time code);
    // SetSMPTEOutTime also when the MIDI time code output refused the time;
    // SetSMPTEOutStep err::BadValue for a step other than 0 or 1.
    err::Code SetSMPTEOutRate(int rate, unsigned long sampleRate);
    err::Code SetSMPTEOutTime(SMPTE t, int d, unsigned short boundary);
    err::Code SetSMPTEOutStep(signed char step);
    int GetSMPTEOutStep() const { return outputStep.load(); }
    void SetSMPTEOutForward(unsigned short fwd);
    void EnableSMPTEOut();
    void DisableSMPTEOut();
    void EnableSMPTEOutInt();
    void DisableSMPTEOutInt();
    int GetLastFrameOutSysTime(long long *t) const;
    void ToggleSMPTFRM();
    void SetMIDIFRMtoDisabled();
    void SetMIDIFRMtoByteTriggered();

    // ---- MIDI time code through the MIDI receiver and transmitter ---------------------
    // Installed at start-up, before the sync card's interrupts are enabled;
    // a missing function acts as a dummy that does nothing and answers 0.
    void InstallCallbackFunctionsRX(const MTCReceiverFunctions &rx);
    void InstallCallbackFunctionsTX(const MTCTransmitterFunctions &tx);
    void InstallCallbackFunctionsUpdate(int (*update)());
    int ReadCurrentMTCInTime(SMPTE *t);
    int ReadLatchedMTCInTime(SMPTE *t);
    int MTCInIsPlaying();
    int MTCInIsForward();
    long long GetMTCInSysTimeStamp();
    long long GetMTCInPreviousSysTimeStamp();
    void SetMTCInRate(int rate);
    void MTCInResetConsecutiveFramesCount();
    int MTCInConsecutiveFramesCount();
    bool MTCInConsecutiveFrameErrors();
    void SetMTCTrigger();
    void ClearMTCTrigger();
    int DidMTCTriggerHit();
    err::Code SetMTCOutTime(SMPTE t, int d, unsigned short boundary);
    err::Code SetMTCOutStep(short step);
    err::Code SetMTCOutRate(int rate);
    err::Code SetMTCOutForward(unsigned short fwd);
    err::Code EnableMTCOut();
    err::Code DisableMTCOut();
    int IsMTCOutEnabled() const;
    err::Code SetMTCMIDIInPort(short port);
    int ReadMIDIPort(short, TimedMIDIMessage *) { return 0; }
    int WriteMIDIPort(short, const MIDIMessage &) { return 0; }
    int WriteMIDIPort(short, const SystemExclusive &) { return 1; }
    // Quarter frames sent since the last boundary load.
    unsigned QuarterFrameCount() const { return quarterFrames.load(); }

    // ---- digital interfaces (OlfinDigital.cpp, OlfinAES.cpp) -------------------------
    // Multi-track digital input format flags; the first set one in the order
    // TDIF, multi-channel AES, ADAT, MADI is the format in use.
    enum DigitalFormatFlag : int { FormatADAT = 0x04, FormatTDIF = 0x08, FormatAESMulti = 0x10, FormatMADI = 0x20 };
    enum class DigitalFormat { None, TDIF, AESMulti, ADAT, MADI };
    // The AES receiver's error codes (0 and 4 are no error to the receiver).
    enum AESInError : int {
        AESInGood = 0,
        AESInValidity = 1,
        AESInConfidence = 2,
        AESInSlip = 3,
        AESInCRC = 4,
        AESInParity = 5,
        AESInBiphase = 6,
        AESInNoLock = 7,
    };
    static constexpr int kAESPairsPerCard = 12;
    // Status reads are cached this long; a caller waits this long for the
    // AES status semaphore before it takes the cached answer; a read polls
    // for this long, sleeping between polls.
    static constexpr long long kAESCacheMicros = 333333;
    static constexpr int kAESSemaphoreMicros = 20000;
    static constexpr long long kAESPollLimitMicros = 25000;
    static constexpr long long kAESPollMicros = 500;

    // Two-channel AES output: rate code and professional status.
    void SetAESSampleRate(unsigned long rate, int professional);
    // 1 when the two-channel input is in consumer format, 0 professional,
    // -1 before anything was read.
    int GetAESInFormat();
    // The incoming rate (Hz; -1 not indicated, 0 unknown) and emphasis (0
    // J.17, 1 50/15 us, 2 none, 3 not indicated) of a pair (-1: the
    // two-channel input); returns the AESInError.
    int GetAESInStatus(int *rate, int *emphasis, int channelPair);
    // 1 when the pair's receiver reports no error, else 0.
    int GetAESInLockStatus(int channelPair);
    void SelectAESStatusChannelPair(int pair);
    // Tracks of the AES input and output (-1: none); `route` 0 takes the
    // input off its tracks.
    void SetAESTracks(int inA, int inB, int outA, int outB, int route);
    void SetAESInputSource(int inA, int inB);
    void SetAESOutputSource(int outA, int outB);
    void ConfigureAESMulti(int pair);
    void SetAESMultiSampleRate(unsigned long rate, int emphasis);
    void ConfigureTDIF(int samplePoint, int samplePoint48, int trackGroup, int trackGroup48, int rephase,
                       int rephase48);
    // The outputs at 48 kHz; err::CantExecuteCommand without the interface.
    err::Code EnableTDIFOut();
    void SetTDIFSampleRate(unsigned long rate, int emphasis);
    unsigned long GetTDIFInSampleRate(int *locked);
    void ConfigureADAT(AdatParameters lowTracks, AdatParameters highTracks);
    void ConfigureMADI(int channel);
    err::Code EnableMADIOut();
    void SetMADISampleRate(unsigned long rate, int emphasis);
    unsigned long GetMADIInSampleRate(int *emphasis);
    void MultiTrackDigitalInFormat(int flags);
    DigitalFormat FormatInUse() const;
    void SetDigitalTracks(PhysicalChannelMask tracks);
    void SetDigitalOutIndicators(unsigned long rate, int emphasis);
    void WriteConfigureAESMulti();
    void WriteConfigureTDIF();
    void WriteConfigureADAT();
    void WriteConfigureMADI();
    // The stored settings.
    int MultiTrackDigitalInFormatFlags() const { return digital.formatFlags; }
    int AESMultiChannelPair() const { return digital.aesMultiPair; }
    int MADIUserStatusChannel() const { return digital.madiChannel; }
    // The semaphore "Olfin::AES" that serialises the AES status reads.
    RTXSemaphore *AESSemaphore() const { return aesSemaphore.get(); }

    // The video reference of a video rate code; 0 for an illegal code.
    static double VideoReference(int videoRate);

    // ---- fields read by the audio interface and the synchroniser ------------------
    int AdaFlag() const { return adaFlag; }
    bool IsShutdown() const { return shutdown; }
    int HardwareVersion() const { return hardwareVersion; }
    int PLLSourceCode() const { return pllSource; }
    double Frequency() const { return frequency; }
    double ReferenceFrequency() const { return referenceFrequency; }
    int LockSpeed() const { return lockSpeed; }
    int RateRange() const { return rateRange; }
    int WordClockMultiplier() const { return wordClockMultiplier; }

    int useCachedStatus = 0;
    int biphaseFreeWheel = 0;
    int aesChannels = 0, tdifChannels = 0, adatChannels = 0, madiChannels = 0;
    int analogBits = 0;
    int syncIOBoard = 0;
    int syncProcessorKind = 0;
    int biphaseInput = 0;
    unsigned long minimumVCOFreq = 24000;
    unsigned long maximum24TrackVCOFreq = 51000;
    unsigned long maximumVCOFreq = 51000;
    unsigned long minimumVideoVarispeed = 25000, maximumVideoVarispeed = 55000;
    unsigned long minimumWordClockVarispeed = 25000, maximumWordClockVarispeed = 60000;
    unsigned long minimumScrubFreq = 1502;
    unsigned long maximumScrubFreq = 51000;
    unsigned long watchdogThreshold = 50000;
    PhysicalChannelMask digitalTracks;
    // The digital-input tracks preference the sync masters keep here.
    LogicalChannelMask digitalInTracksPref;
    AdatParameters adat[kCards];

protected:
    Olfin();

private:
    // The cards a card argument addresses (-1 every card); empty without cards.
    bool Addressed(int card, int c) const;
    // A register command inside one of the driver's sequences: the first
    // failure is kept (RegisterFailure) and logged, the sequence goes on.
    void Keep(err::Code rc);
    err::Code registerFailure = err::NoError;
    int Cards() const;
    int AskBoard(CardType type, int card);
    void ProbeAnalogBoards();
    void ProbeSync();

    err::Code StartSync(double reference, double rate, int source, int lockSpeed, int loop, int multiplier);
    err::Code SetFrequency(double reference, double rate);
    err::Code SetFrequencyPlus(double rate, double reference);
    err::Code SetFrequencyStandard(double rate, double reference);
    err::Code SetFreqWithinRange(double reference, double rate);
    void SetPLLReference(int source);
    void SetPLLTimeConstant(int lockSpeed, int loop);
    void SetOversampling(int speedClass, int oversample);
    void WriteDividers(const OlfinDivider &d, int firstRegister);

    int shadow[kCards][kRegisters] = {};
    int hardwareVersion = 0;
    int pllLockCount = 0;
    int pllGlitchCount = 0;
    int dropoutAverage = 1000;
    unsigned char savedNMISource = 0;
    unsigned char defaultNMISource = NMIDefault;
    unsigned char chaseNMISource = NMIDefault;
    int lastWatchdog = -1;
    unsigned long maxRateAES = 48000, maxRateTDIF = 48000, maxRateADAT = 48000, maxRateMADI = 48000;
    unsigned long maxRateAnalogIn = 48000, maxRateAnalogOut = 48000;
    bool firstBoard96kGeneration = false;
    int analogCardType[6] = {0x30, 0x30, 0x30, 0x30, 0x30, 0x30};
    unsigned long analogCardRate[6] = {};

    // Clock state.
    int pllSource = SourceInternal;
    int wordClockMultiplier = 1;
    int lockSpeed = 0;
    double referenceFrequency = 0;
    double frequency = 0;
    int rateRange = 0;
    int sampleRateMultiplier = 1;
    int lastRange = 0;
    int lastMultiplier = 1;
    int resyncRequested = 0;
    int oldSource = 0, newSource = 0;
    int lastRawDivide = -1, lastSpeedMode = -1;
    int rephasing = 0;

    int adaFlag = -1;
    bool shutdown = false;
    mutable CheckedMutex interruptLock;
    std::vector<InterruptRecord> interrupts GUARDED_BY(interruptLock);
    // Timecode output and MIDI time code state.
    bool MIDIPortInstalled() const;
    bool TimecodeOutInstalled() const;
    int QuarterFrame(long long time);
    std::atomic<int> outputStep{0};
    std::atomic<unsigned> quarterFrames{0};
    std::atomic<long long> lastFrameOutTime{0};
    MTCReceiverFunctions mtcRx;  // installed at start-up, then read only
    MTCTransmitterFunctions mtcTx;
    int (*mtcUpdate)() = nullptr;
    // ReadCurrentSMPTEInTime's last answer and when it last changed.
    CheckedMutex readLock;
    unsigned char lastReadTime[4] GUARDED_BY(readLock) = {};
    long long lastReadChange GUARDED_BY(readLock) = 0;

    // Digital interfaces.
    struct DigitalSettings {
        int formatFlags = 0;
        int aesMultiPair = 0;
        int tdifSamplePoint[kCards] = {};
        int tdifTrackGroup[kCards] = {};
        int tdifRephase[kCards] = {};
        int madiChannel = 0;
    };
    // The AES status reads' last answers, each with the runtime time of the
    // read that produced it (never: no read yet).
    struct AESResults {
        static constexpr long long kNever = -1;
        int format = -1;
        long long formatTime = kNever;
        int pair = 0;  // the pair the status answer is of
        int rate = -1, emphasis = 3, error = 0;
        long long statusTime = kNever;
        int lock = 0;
    };
    enum class AESRead { Ready, Error, NotReady };
    AESRead ReadAESStatus(int card, int *error);
    void SelectMultiTrackInput(int card);
    void WriteTDIF(int card);
    static int TDIFStatusSelectOf(int group);
    // The last TDIF input read: its rate (0 no signal) and lock.
    struct TDIFResult {
        unsigned long rate = 0;
        int locked = 0;
    };
    void WriteADAT(const AdatParameters &p, int card);
    int AESCardOf(int pair) const { return pair < 0 ? 0 : pair / kAESPairsPerCard; }
    bool Fresh(long long readTime, long long now) const;
    DigitalSettings digital;
    CheckedMutex aesLock;
    AESResults aesResults GUARDED_BY(aesLock);
    TDIFResult tdifResult GUARDED_BY(aesLock);
    // The pair whose status the receiver shows, 77 before any selection.
    int aesStatusPair GUARDED_BY(aesSemaphore.get()) = 77;

    std::unique_ptr<SMPTEIn> smpteIn;
    std::unique_ptr<SMPTEOut> smpteOut;
    std::unique_ptr<MIDIParser> midiParser;
    std::unique_ptr<RTXSemaphore> aesSemaphore;
};

// The interface chip driver; null until made.
extern Olfin *theOlfin;
