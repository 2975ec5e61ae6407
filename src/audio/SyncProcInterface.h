// The sync processor card driver: one object, theSPC, made by Create from
// the interface chip's Create and started by its Initialize. It finds the
// card model (1: the sync processor card, booted by downloading "schip.bin"
// into its FPGA; 2: the TB7, whose registers sit 288 lower), keeps shadows
// of the write-only registers (every field setter writes the whole byte),
// runs the interrupt thread "Syn:SyncProcessorThread" that hands the card's
// interrupt records to the chip driver, and drives the MADI card beside it.
//
// Threads: the interrupt thread only waits and dispatches; the setters run
// on whichever thread calls them (controller, synchroniser, serial ports)
// without a lock, as the hardware registers they mirror. The feature and
// free-wheel queries are virtual so a test can stand in for the card.
#pragma once

#include <atomic>
#include <cstdint>

#include "audio/ConfigureXilinx.h"
#include "rtx/ErrorCodes.h"

class RTXSimpleThread;

class SyncProcInterface {
public:
    static constexpr const char *kMADIDevice = "/dev/misc/morva/madi/1";
    static constexpr const char *kTB7Device = "/dev/misc/morva/tb7/1";
    static constexpr const char *kSPCDevice = "/dev/misc/morva/spc/1";
    static constexpr unsigned long kReadRegister = 16;
    static constexpr unsigned long kWriteRegister = 17;
    static constexpr unsigned long kWaitInterrupt = 18;
    static constexpr unsigned long kMADIReadData = 19;
    static constexpr unsigned long kMADILoadCode = 20;
    static constexpr unsigned long kPortReset = 32;
    static constexpr unsigned long kUartRead = 33;
    static constexpr unsigned long kUartWrite = 34;
    static constexpr unsigned long kPortXflowSet = 35;
    static constexpr unsigned long kPortXflowGet = 36;
    static constexpr unsigned long kPortDebug = 37;
    static constexpr unsigned long kPortMaxFifo = 38;
    static constexpr unsigned long kPortAdd = 48;
    static constexpr unsigned long kPortGet = 49;
    static constexpr unsigned long kPortState = 50;
    static constexpr unsigned long kPortSendBytes = 51;
    static constexpr unsigned long kPortReceiveBytes = 52;
    // The interrupt source bit of a UART's received data (the runtime port
    // in word 3 of the record): the port layer wakes its receiver.
    static constexpr unsigned kSerialReceiveSource = 0x80;
    static constexpr int kVersionRegister = 15;
    static constexpr int kMaxPortBytes = 250;
    static constexpr unsigned long kMaxMADIBytes = 8ul << 20;
    // Registers of the card (model 1 addresses).
    enum Register : unsigned {
        Control0 = 288,
        Control1 = 289,
        BoundaryFrames = 291,
        BufferedFrames = 292,
        TimeSeconds = 293,
        TimeMinutes = 294,
        TimeHours = 295,
        UartADividerLow = 296,
        UartAControl = 297,
        UartBDividerLow = 298,
        UartBControl = 299,
        MIDIFraming = 300,
        MIDIDivider = 301,
        LinkRouting = 302,
        LinkLines = 303,
        DualPortReset = 304,
        FPGAType = 311,
        FPGAControl = 319,
        TB7DualPort = 4096,
    };
    enum Model : int { None = 0, SyncProcessor = 1, TB7 = 2 };

    virtual ~SyncProcInterface();

    // The 10-byte timecode frame word of an interrupt record: bytes 0 to 7
    // from words 3 and 4, bytes 8 and 9 (the sync word) from word 5 bits 0
    // to 15 (the status is word 5 bits 16 to 31).
    static constexpr int kFrameWordBytes = 10;
    static void FrameWord(const uint32_t record[6], unsigned char word[kFrameWordBytes]);

    // The sync chip fitted is not the type "schip.bin" loads into (or none
    // is fitted): the card runs without its timecode and serial features.
    // The value is the card's own start-up answer.
    static constexpr err::Code kSyncChipNotLoadable = err::UnknownError;

    static SyncProcInterface *Create();
    virtual err::Code Initialize();
    // Stops the interrupt thread and closes the cards; nothing to report.
    virtual void Shutdown();
    err::Code BootSyncProcessor(int type, int load);
    err::Code LoadConfiguration(int type, int load);
    // Writes every shadow to the card; the first write a MADI card refused
    // (NoError without a MADI card; the sync card's own refusals are logged).
    err::Code InitializeAllSPCRegisters();
    void InitializeAllInternalRegisters();

    // Register access: readSPC/writeSPC lower addresses up to 4095 by 288
    // on the TB7; ReadSPC/WriteSPC take the address unchanged.
    int readSPC(unsigned int reg);
    err::Code writeSPC(unsigned int reg, unsigned char value);
    err::Code ReadSPC(int reg, int *value);
    err::Code WriteSPC(int reg, int value);
    err::Code ReadMADI(int reg, int *value);
    err::Code WriteMADI(int reg, int value);
    // A register of a port's UART (ports 4 to 7; model 1 only, 0 elsewhere).
    int readUart(int port, unsigned int reg);
    err::Code writeUart(int port, unsigned int reg, unsigned char value);

    // ---- feature and free-wheel flags ----------------------------------------
    virtual int IsSPC_Installed() { return model; }
    virtual int IsSMPTEIn_Installed() { return smpteIn; }
    virtual int IsSMPTEOut_Installed() { return smpteOut; }
    virtual int IsMTCIn_Installed() { return mtcIn; }
    virtual int IsBiPhaseInFree_Installed() { return biphaseIn; }
    virtual int IsMIDIUART_Installed() { return midiUart; }
    virtual int IsMultiConfig_Enabled() { return multiConfig; }
    virtual int IsSMPTEInFreewheel_Enabled() { return smpteFreewheel; }
    virtual int IsMTCInFreewheel_Enabled() { return mtcFreewheel; }
    virtual int IsBiPhaseInFreewheel_Enabled() { return biphaseFreewheel; }
    int IsMTCQFrameInterrupt_Enabled() const { return (shadow[1] >> 6) & 1; }
    int SchipType() const { return schipType; }
    // A register's shadow (288, 289, 296 to 303); 0 for any other.
    int Shadow(unsigned reg) const;

    // ---- control 0 and 1 --------------------------------------------------------
    void SetFreewheelSource(int source);
    void SetFreewheelType(int type);
    void EnableFastStart() { Field(Control0, 0x08, 0x08); }
    void DisableFastStart() { Field(Control0, 0x08, 0); }
    void EnableFreewheelReset() { Field(Control0, 0x10, 0x10); }
    void DisableFreewheelReset() { Field(Control0, 0x10, 0); }
    void EnableSMPTFRM() { Field(Control0, 0x20, 0x20); }
    void DisableSMPTFRM() { Field(Control0, 0x20, 0); }
    void EnableSMPTEInInterrupt() { Field(Control0, 0x40, 0x40); }
    void DisableSMPTEInInterrupt() { Field(Control0, 0x40, 0); }
    void EnableSMPTEOutMUTE() { Field(Control1, 0x01, 0x01); }
    void DisableSMPTEOutMUTE() { Field(Control1, 0x01, 0); }
    void EnableSMPTEOutSTATIC() { Field(Control1, 0x02, 0x02); }
    void DisableSMPTEOutSTATIC() { Field(Control1, 0x02, 0); }
    void SetSMPTEOutFWD() { Field(Control1, 0x04, 0x04); }
    void SetSMPTEOutREV() { Field(Control1, 0x04, 0); }
    void SetSMPTEOutCOLOR() { Field(Control1, 0x08, 0x08); }
    void ResetSMPTEOutCOLOR() { Field(Control1, 0x08, 0); }
    void SetSMPTEOut24RATE() { Field(Control1, 0x30, 0x00); }
    void SetSMPTEOut25RATE() { Field(Control1, 0x30, 0x10); }
    void SetSMPTEOut29RATE() { Field(Control1, 0x30, 0x20); }
    void SetSMPTEOut30RATE() { Field(Control1, 0x30, 0x30); }
    void EnableMTCQFrameInterrupt() { Field(Control1, 0x40, 0x40); }
    void DisableMTCQFrameInterrupt() { Field(Control1, 0x40, 0); }
    void EnableSMPTEDividedInterrupt() { Field(Control1, 0x80, 0x80); }
    void DisableSMPTEDividedInterrupt() { Field(Control1, 0x80, 0); }
    void SetTimeBuffered(unsigned char h, unsigned char m, unsigned char s, unsigned char f);
    void SetTimeBoundaryReset(unsigned char h, unsigned char m, unsigned char s, unsigned char f);

    // ---- link UARTs, MIDI framing, routing and lines --------------------------------
    void SetROVAZUrizAutoTxUartADivider(unsigned short d);
    void SetROVAZUrizAutoTxUartBDivider(unsigned short d);
    void EnableROVAZUrizAutoTxUartAPipeline() { Field(UartAControl, 0x20, 0x20); }
    void DisableROVAZUrizAutoTxUartAPipeline() { Field(UartAControl, 0x20, 0); }
    void EnableROVAZUrizAutoTxUartBPipeline() { Field(UartBControl, 0x20, 0x20); }
    void DisableROVAZUrizAutoTxUartBPipeline() { Field(UartBControl, 0x20, 0); }
    void SetROVAZUrizTxUartADriversToAuto() { Field(UartAControl, 0xC0, 0x80); }
    void SetROVAZUrizTxUartADriversToOn() { Field(UartAControl, 0xC0, 0x40); }
    void SetROVAZUrizTxUartADriversToOff() { Field(UartAControl, 0xC0, 0x40); }
    void SetROVAZUrizTxUartBDriversToAuto() { Field(UartBControl, 0xC0, 0x80); }
    void SetROVAZUrizTxUartBDriversToOn() { Field(UartBControl, 0xC0, 0x40); }
    void SetROVAZUrizTxUartBDriversToOff() { Field(UartBControl, 0xC0, 0x40); }
    void SetMIDIFRMtoDisabled() { Field(MIDIFraming, 0x03, 0x03); }
    void SetMIDIFRMtoByteTriggered() { Field(MIDIFraming, 0x03, 0x00); }
    void SetMIDIFRMtoForcedLow() { Field(MIDIFraming, 0x03, 0x02); }
    void UseMTCForMIDIFRM() { Field(MIDIFraming, 0x04, 0x04); }
    void UseMIDISyncForMIDIFRM() { Field(MIDIFraming, 0x04, 0); }
    void EnableMIDIStatusInterrupt() { Field(MIDIFraming, 0x10, 0x10); }
    void DisableMIDIStatusInterrupt() { Field(MIDIFraming, 0x10, 0); }
    void SetMIDIDividerValue(unsigned char v) { Field(MIDIDivider, 0xFF, v); }
    void ToggleSMPTFRM();
    // Link transceiver routing (register 302 bits 0-2).
    enum Routing : int {
        RxAC_Tx0 = 0,
        RxBC_Tx0 = 1,
        RxAD_Tx0 = 2,
        RxBD_Tx0 = 3,
        RxAC_TxBD = 4,
        RxBC_TxAD = 5,
        RxAD_TxBC = 6,
        RxBD_TxAC = 7,
    };
    void SetROVAZUrizTransTo(Routing routing);
    // One named form per routing code, 0 to 7 in order.
    void SetROVAZUrizTransTo_RxAC_Tx0() { SetROVAZUrizTransTo(RxAC_Tx0); }
    void SetROVAZUrizTransTo_RxBC_Tx0() { SetROVAZUrizTransTo(RxBC_Tx0); }
    void SetROVAZUrizTransTo_RxAD_Tx0() { SetROVAZUrizTransTo(RxAD_Tx0); }
    void SetROVAZUrizTransTo_RxBD_Tx0() { SetROVAZUrizTransTo(RxBD_Tx0); }
    void SetROVAZUrizTransTo_RxAC_TxBD() { SetROVAZUrizTransTo(RxAC_TxBD); }
    void SetROVAZUrizTransTo_RxBC_TxAD() { SetROVAZUrizTransTo(RxBC_TxAD); }
    void SetROVAZUrizTransTo_RxAD_TxBC() { SetROVAZUrizTransTo(RxAD_TxBC); }
    void SetROVAZUrizTransTo_RxBD_TxAC() { SetROVAZUrizTransTo(RxBD_TxAC); }
    void SetROVAZUrizTransToOff();
    void SetROVAZUrizTransToSlaveMode();
    void SetROVAZUrizTransToMasterMode();
    void EnableROVAZUrizRESET() { Field(LinkRouting, 0x10, 0x10); }
    void DisableROVAZUrizRESET() { Field(LinkRouting, 0x10, 0); }
    void EnableROVAZUrizRstClkDriver() { Field(LinkRouting, 0x20, 0x20); }
    void DisableROVAZUrizRstClkDriver() { Field(LinkRouting, 0x20, 0); }
    void TerminateRLTransceiverAB() { Field(LinkLines, model == TB7 ? 0x03 : 0x01, model == TB7 ? 0x03 : 0x01); }
    void UnterminateRLTransceiverAB() { Field(LinkLines, model == TB7 ? 0x03 : 0x01, 0); }
    void TerminateRLTransceiverCLKandRST() { Field(LinkLines, model == TB7 ? 0x0C : 0x08, model == TB7 ? 0x0C : 0x08); }
    void UnterminateRLTransceiverCLKandRST() { Field(LinkLines, model == TB7 ? 0x0C : 0x08, 0); }
    void SetOutPins1and2ToTransceiverC(int on);
    void SetOutPins4and5ToTransceiverC(int on);
    void SetSonyPins2and7toOutput() { Field(LinkLines, 0x10, 0x10); }
    void SetSonyPins2and7toInput() { Field(LinkLines, 0x10, 0); }
    void SetSonyPins3and8toOutput() { Field(LinkLines, 0x20, 0x20); }
    void SetSonyPins3and8toInput() { Field(LinkLines, 0x20, 0); }
    void EnablePullupsPulldowns();
    void DisablePullupsPulldowns();
    void EnableQuadUartReset() { Field(LinkLines, 0x80, 0x80); }
    void DisableQuadUartReset() { Field(LinkLines, 0x80, 0); }
    // Link roles.
    virtual void SetROVAZUrizToConfigurationForMORVA1();
    virtual void SetROVAZUrizToMasterForMORVA1();
    virtual void SetROVAZUrizToSlaveForMORVA1();
    // Link roles of a unit in a chain of linked units: the ends of the
    // chain terminate the link and drive both UARTs, a unit in the middle
    // passes the link through and drives UART A only.
    virtual void SetROVAZUrizToConfiguration();
    virtual void SetROVAZUrizToMasterFirstInChain();
    virtual void SetROVAZUrizToMasterMiddleOfChain();
    virtual void SetROVAZUrizToMasterLastInChain();
    virtual void SetROVAZUrizToSlaveFirstInChain();
    virtual void SetROVAZUrizToSlaveMiddleOfChain();
    virtual void SetROVAZUrizToSlaveLastInChain();
    void SetROVAZUrizAutoTX();
    void SetROVAZUrizAutoTX(unsigned short divider);

    // ---- free-wheel logic -----------------------------------------------------------
    virtual void RestartFreewheel(int source, int type);
    void ResetDualPort(int source);

    // ---- serial port queues (ports 4 to 7; queue 0 receive, 1 transmit) ----------------
    // The card keeps the queues on model 1; the TB7 answers with fixed values.
    bool PortIsFull(int port, int queue);
    bool PortIsEmpty(int port, int queue);
    bool PortNotEmpty(int port, int queue);
    bool PortIsPaused(int port, int queue);
    bool PortIsResumed(int port, int queue);
    bool PortTransmitterCantHold(int port, unsigned short n);
    void PortReset(int port);
    void PortAdd(int port, int queue, unsigned short value);
    unsigned short PortGet(int port, int queue);
    void PortXflow(int port, unsigned short value);
    unsigned short PortXflow(int port);
    void PortDebug(int port, unsigned short value);
    void PortMaxFifo(int port, unsigned short value);

    // ---- serial port blocks -----------------------------------------------------------
    // Sends count bytes in pieces of at most 250; 0 or the first failure.
    err::Code PortSendBytes(int port, int ticks, int count, const unsigned char *data);
    // Receives up to count (at most 250) bytes; 0 or the request's failure.
    err::Code PortReceiveBytes(int port, int ticks, int count, unsigned int *data);

    // ---- MADI ------------------------------------------------------------------------
    virtual bool IsMADI_Installed(int *channels, unsigned long *maxRate);
    virtual void EnableMADIIn() { MADIField(0, 1u << 24, 1u << 24); }
    virtual void DisableMADIIn() { MADIField(0, 1u << 24, 0); }
    void EnableMADIOut() { MADIField(0, 1u << 8, 1u << 8); }
    void DisableMADIOut() { MADIField(0, 1u << 8, 0); }
    void SetMADIUserStatusChannel(int channel) { MADIField(0, 0x3Fu << 18, uint32_t(channel & 0x3F) << 18); }
    // The 96 kHz frame mode, register 0 bits 0-1 and 16-17 alike: 0 off, 1
    // on, 3 on in the legacy variant.
    void SetMADI96kHz(int on, int legacy)
    {
        const uint32_t mode = on ? (legacy ? 3u : 1u) : 0u;
        MADIField(0, 0x00030003u, mode | mode << 16);
    }
    // Input interlace, register 1 bits 0-1: 0 off, 1 two-way, 3 four-way.
    void SetMADIInterlace(int on, int four) { MADIField(1, 0x03, on ? (four ? 3u : 1u) : 0u); }
    // Optical rather than coaxial I/O, register 1 bit 2.
    void SetMADIOpticalIO(int on) { MADIField(1, 0x04, on ? 0x04u : 0u); }
    void SetMADISampleRate(unsigned long rate);
    void SetMADIEmphasis(int emphasis);
    err::Code GetMADISampleRate(unsigned long *rate);
    err::Code GetMADIEmphasis(int *emphasis);
    err::Code GetMADIVersion(unsigned long *version);
    err::Code ProgramMADICard(const char *name);
    // The MADI card's programming state (its register 1911), or
    // kMADIStatusUnread when the card does not answer.
    static constexpr int kMADIProgramRegister = 1911;
    static constexpr int kMADIStatusUnread = -5;
    int ProgramMADIStatus();
    err::Code ReadMADIData(const char *name, unsigned long bytes);
    uint32_t MADIShadow(int reg) const { return reg >= 0 && reg < kMADIShadows ? madiShadow[reg] : 0; }

    static uint32_t GetInstalledFirmwareVersion();

    // The wait after a failed interrupt request, so the thread does not spin
    // (tests count it).
    static void (*interruptBackoff)(long long microseconds);
    static constexpr long long kInterruptBackoff = 10000;
    // The folder of the MADI card's firmware images (and of the data read
    // back from the card), relative to the program's folder or a recorder
    // path: by default the recorder's drivers folder, where the firmware
    // page lists the images, so the image programmed is the one listed.
    static const char *imageFolder;

protected:
    SyncProcInterface();

private:
    static constexpr int kShadows = 10;
    static constexpr int kMADIShadows = 14;
    static long InterruptThread(void *argument);
    int ShadowIndex(unsigned reg) const;
    // A register write whose refusal is logged (see NoteRefusedWrite).
    void PutSPC(unsigned reg, unsigned char value);
    void Field(unsigned reg, int mask, int value);
    void MADIField(int reg, uint32_t mask, uint32_t value);
    void TurnOffDrivers();
    void EndOfChain();
    void MiddleOfChain();
    void MiddleOfChainForMORVA1();
    // The two shapes of the chain link roles, with the role's routing.
    void LinkRoleAtEnd(void (SyncProcInterface::*routing)());
    void LinkRoleInMiddle(void (SyncProcInterface::*routing)());
    void ClearFeatures();
    // Queue state (request 50): fill count, pause and resume levels.
    void PortState(int port, int queue, uint32_t state[3]);
    // A port request of model 1; nothing on the TB7 (or without a card).
    err::Code PortRequest(unsigned long command, uint32_t *block, int words);
    static void ReportRefused(unsigned long command, int port, err::Code status);
    static void NoteRefusedWrite(const char *card, int handle, unsigned reg, err::Code status);

    uint8_t shadow[kShadows] = {};
    uint32_t madiShadow[kMADIShadows] = {};
    int smpteIn = 0, smpteOut = 0, mtcIn = 0, biphaseIn = 0, midiUart = 0, multiConfig = 0, uartsConfigured = 0;
    int smpteFreewheel = 0, mtcFreewheel = 0, biphaseFreewheel = 0;
    uint8_t schipType = 0;
    int spcHandle = -1;
    int model = None;
    int madiHandle = -1;
    RTXSimpleThread *interruptThread = nullptr;
    std::atomic<int> interruptQuitRequested{0};
};

// The sync processor card driver; null until made.
extern SyncProcInterface *theSPC;
