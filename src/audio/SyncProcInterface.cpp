/*
 * Drives the sync card and the optional MADI card through driver requests made of 32-bit words.
 * Initialize opens the cards, starts the interrupt thread, boots the sync card and then installs
 * the serial ports. Booting fills the shadow registers, writes them out, restarts the free-wheel
 * logic and sets up the link; the later field setters change bits in the shadows and write the
 * whole register, so they depend on that filling. The interrupt thread passes each card record to
 * the serial layer, the chip driver or both, and Shutdown ends it before the handles are closed.
 */
#include "audio/SyncProcInterface.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/Olfin.h"
#include "audio/RTX16550Port.h"
#include "platform/Thread.h"
#include "rtx/ErrorCodes.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXBlocks.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXDriver.h"
#include "rtx/RTXSystem.h"
#include "rtx/RTXTask.h"
#include "settings/Options.h"

SyncProcInterface *theSPC = nullptr;

namespace {

void RealSleep(long long us) { RTXTask::Sleepus(us); }

// The position in this table ties a register to its shadow and to its start value in the two
// tables below, so a new register needs the same index in all three. The first two entries must
// stay Control0 and Control1, which InitializeAllSPCRegisters writes by index.
constexpr unsigned kShadowRegisters[10] = {288, 289, 296, 297, 298, 299, 300, 301, 302, 303};
constexpr uint8_t kInitialShadows[10] = {0x33, 0x35, 0xFF, 0x40, 0xFF, 0x40, 0x07, 0x80, 0x00, 0x90};
constexpr uint8_t kTB7Shadows[10] = {0x33, 0x35, 0xFF, 0x40, 0xFF, 0x40, 0x07, 0x84, 0xF3, 0x1F};
constexpr int kDualPortWords = 1024;
constexpr long long kFreewheelSettle = 15000;
constexpr int kTimeoutTicksToMicros = 3437;

// A plain file name inside the image folder: no folder part, not "." or "..".
bool PlainName(const char *name)
{
    // Null and empty names are refused first, so the string functions never get a null pointer.
    return name && *name && !std::strchr(name, '/') && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

void Timeout(int ticks, uint32_t *low, uint32_t *high)
{
    // The result is in microseconds: -1 ticks gives no wait, 0 gives the longest signed 64-bit
    // value, in effect no limit, and 10 ticks give 34370. The factor is applied in 64 bits, so
    // large tick counts do not overflow an int.
    uint64_t us = ticks == -1 ? 0 : ticks == 0 ? uint64_t(INT64_MAX) : uint64_t(int64_t(ticks) * kTimeoutTicksToMicros);
    *low = uint32_t(us);
    *high = uint32_t(us >> 32);
}

}  // namespace

void (*SyncProcInterface::interruptBackoff)(long long) = RealSleep;
const char *SyncProcInterface::imageFolder = "/boot/home/morva/drivers";

SyncProcInterface::SyncProcInterface() { theSPC = this; }

SyncProcInterface::~SyncProcInterface()
{
    if (interruptThread)
        Shutdown();
    // The pointer is cleared only if it still names this object, since a later instance would have
    // replaced it.
    if (theSPC == this)
        theSPC = nullptr;
}

SyncProcInterface *SyncProcInterface::Create()
{
    // The result of new is not stored here because the constructor puts the object into theSPC
    // itself.
    if (!theSPC)
        new SyncProcInterface();
    return theSPC;
}

// ---- start and stop ------------------------------------------------------------------

err::Code SyncProcInterface::Initialize()
{
    // The MADI card is opened before the boot below, because InitializeAllSPCRegisters writes the
    // MADI registers only when this handle is valid.
    madiHandle = RTXDriver::Open(kMADIDevice, 2, 0, 0);
    if (madiHandle >= 0) {
        unsigned long word = 0;
        if (GetMADIVersion(&word) != err::NoError)
            Printf("SPC: MADI Card does not answer\n");
        // The word holds the type in its top byte and three version bytes below: 0x01020304 prints
        // as type 01h, version 2.03.04. If the card did not answer, the word is 0 and zeros are
        // printed.
        Printf("SPC: Found MADI Card (Type: %02xh Version: %d.%02d.%02d)\n", unsigned((word >> 24) & 0xFF),
               int((word >> 16) & 0xFF), int((word >> 8) & 0xFF), int(word & 0xFF));
    }
    // The newer card is tried first, and model must be settled before any register access, since
    // it decides register numbering, start values and link codes.
    spcHandle = RTXDriver::Open(kTB7Device, 2, 0, 0);
    if (spcHandle >= 0) {
        Printf("SPC: Found Sync Processor 2 Card (TB7)\n");
        model = TB7;
    } else {
        spcHandle = RTXDriver::Open(kSPCDevice, 2, 0, 0);
        if (spcHandle < 0) {
            Printf("SPC: No SPC found\n");
            // A missing sync card is no error: the caller gets success, with no interrupt thread
            // and no serial ports.
            return err::NoError;
        }
        Printf("SPC: Found Sync Processor Card\n");
        model = SyncProcessor;
    }
    // The quit flag is cleared and spcHandle is valid before the thread starts, because the thread
    // copies the handle once and never looks at it again.
    interruptQuitRequested = 0;
    interruptThread = new RTXSimpleThread(InterruptThread, "Syn:SyncProcessorThread", 110, this);
    interruptThread->Start();
    err::Code result = BootSyncProcessor(1, 1);
    // Ports are installed only after a good boot. When the boot fails, the thread and the open
    // handles remain until Shutdown.
    if (result == err::NoError)
        for (int port = RTXCommPort::Port4; port <= RTXCommPort::Port7; ++port)
            RTXCommPort::InstallPort(RTXCommPort::PortNumType(port),
                                     model == TB7 ? &RTXBufferedPort::NewBuffered : &RTX16550Port::New16550Fast);
    return result;
}

// Waits for each card interrupt and hands its record to the chip driver. A
// wait that fails at once is not an interrupt: the thread backs off instead
// of spinning, and it ends when shut-down asks.
void SyncProcInterface::FrameWord(const uint32_t record[6], unsigned char word[kFrameWordBytes])
{
    // Words 3 and 4 are unpacked low byte first, so a record[3] of 0x44332211 gives word[0] = 0x11
    // and word[3] = 0x44. The two sync bytes come from the low half of record[5]; its high half is
    // the status, which the caller passes on separately.
    for (int i = 0; i < 8; ++i)
        word[i] = (unsigned char)(record[3 + i / 4] >> (8 * (i % 4)));
    word[8] = (unsigned char)(record[5] & 0xFF);
    word[9] = (unsigned char)((record[5] >> 8) & 0xFF);
}

long SyncProcInterface::InterruptThread(void *argument)
{
    auto *spc = static_cast<SyncProcInterface *>(argument);
    int handle = spc->spcHandle;
    Printf("SPC: Starting SPCHandleInterrupt thread\n");
    while (!spc->interruptQuitRequested.load()) {
        uint32_t record[6] = {};
        int rc = RTXDriver::Control(handle, kWaitInterrupt, record, 6);
        // The flag is checked again after the wait, so a wait broken off by Shutdown is not
        // handled as an interrupt.
        if (spc->interruptQuitRequested.load())
            break;
        if (rc != 0) {
            interruptBackoff(kInterruptBackoff);
            continue;
        }
        if (record[0] & kSerialReceiveSource) {
            RTXCommPort::ReceiveInterrupt(int(record[3]));
            // One record can report serial input together with other sources. The chip driver is
            // skipped only if no other bit of the low byte is set.
            if ((record[0] & 0xFF & ~kSerialReceiveSource) == 0)
                continue;  // nothing for the chip driver
        }
        unsigned char word[kFrameWordBytes];
        FrameWord(record, word);
        // The card's time arrives as two words, the low half first.
        long long time = (long long)(((uint64_t)record[2] << 32) | record[1]);
        if (theOlfin)
            theOlfin->HandleInterrupt((unsigned char)(record[0] & 0xFF), time, record[5] >> 16, word);
    }
    Printf("SPC: Exiting SPCHandleInterrupt thread\n");
    return 0;
}

void SyncProcInterface::Shutdown()
{
    if (interruptThread) {
        interruptQuitRequested = 1;
        // Wakes the thread from its interrupt wait; the delete joins it.
        interruptThread->Stop();
        if (interruptThread->ID() >= 0)
            platform::Interrupt(interruptThread->ID());
        delete interruptThread;
        interruptThread = nullptr;
    }
    // The handles are closed only now, since the thread was waiting on the sync card's handle
    // until the delete above joined it.
    if (spcHandle >= 0)
        RTXDriver::Close(spcHandle);
    if (madiHandle >= 0)
        RTXDriver::Close(madiHandle);
    // With the handles back at -1, a second Shutdown closes nothing.
    spcHandle = madiHandle = -1;
    Printf("SPC: Driver closed\n");
}

// This sets the memory copies only and needs model to be known. The cards see the values when
// InitializeAllSPCRegisters writes them.
void SyncProcInterface::InitializeAllInternalRegisters()
{
    std::memcpy(shadow, model == TB7 ? kTB7Shadows : kInitialShadows, sizeof shadow);
    std::memset(madiShadow, 0, sizeof madiShadow);
    madiShadow[8] = (1u << 0) | (1u << 18);
}

void SyncProcInterface::ClearFeatures()
{
    smpteIn = smpteOut = mtcIn = biphaseIn = midiUart = multiConfig = uartsConfigured = 0;
}

err::Code SyncProcInterface::BootSyncProcessor(int type, int load)
{
    // This card takes no configuration file, so type and load have no effect on it.
    if (model == TB7) {
        InitializeAllInternalRegisters();
        smpteIn = smpteOut = mtcIn = midiUart = uartsConfigured = 1;
        biphaseIn = multiConfig = 0;
        // The card comes up on its shadows whatever the MADI card answers;
        // a refused write is logged.
        PrintError(InitializeAllSPCRegisters(), "SPC: register set-up");
        RestartFreewheel(0, 0);
        SetROVAZUrizToConfigurationForMORVA1();
        return err::NoError;
    }
    // The two low bits select one of four texts, and only type 2 goes on to be loaded. The others
    // return with the shadows filled but no feature flag set here.
    schipType = uint8_t(readSPC(FPGAType) & 3);
    const char *const kTypes[4] = {"SPC: Undefined SCHIP Type\n", "SPC: SCHIP type XC5210-6PQ208C\n",
                                   "SPC: SCHIP type XC5215-6PQ208C\n", "SPC: SCHIP is not installed!\n"};
    Printf("%s", kTypes[schipType]);
    InitializeAllInternalRegisters();
    if (schipType != 2)
        return kSyncChipNotLoadable;
    err::Code result = LoadConfiguration(type, load);
    // The link is set up even if loading failed; the load's result is still what the caller gets.
    SetROVAZUrizToConfigurationForMORVA1();
    return result;
}

err::Code SyncProcInterface::LoadConfiguration(int type, int load)
{
    if (type != 1 && type != 2)
        return err::NoError;
    ConfigureXilinx xilinx(spcHandle);
    // UARTs configured by an earlier load are put into reset before the chip under them is
    // programmed again.
    if (uartsConfigured)
        EnableQuadUartReset();
    // The features are cleared before programming, so a failed load leaves all of them marked
    // absent.
    ClearFeatures();
    err::Code result = err::NoError;
    // With load 0 the programming is skipped and the chip is taken as already configured: the
    // flags and registers below are set up all the same.
    if (load)
        result = xilinx.ProgramXilinx("schip.bin", {.statusPort = FPGAControl,
                                                    .dataPort = Control0,
                                                    .readyMask = 4,
                                                    .pulsePROG = true,
                                                    .resetPROGPort = FPGAControl,
                                                    .setPROGPort = FPGAControl});
    if (result == err::NoError) {
        // The flags must be set before RestartFreewheel, because ResetDualPort checks smpteIn and
        // would otherwise skip the clearing.
        smpteIn = smpteOut = mtcIn = biphaseIn = midiUart = uartsConfigured = 1;
        PrintError(InitializeAllSPCRegisters(), "SPC: register set-up");
        RestartFreewheel(0, 0);
        EnableQuadUartReset();
        EnableQuadUartReset();
        DisableQuadUartReset();
        readSPC(BoundaryFrames);
    }
    return result;
}

err::Code SyncProcInterface::InitializeAllSPCRegisters()
{
    PutSPC(Control0, shadow[0]);
    PutSPC(Control1, shadow[1]);
    SetTimeBoundaryReset(0, 0, 0, 0);
    // The loop starts at 2 because the two control registers were written above, ahead of the
    // output time.
    for (int i = 2; i < kShadows; ++i)
        PutSPC(kShadowRegisters[i], shadow[i]);
    // Without a MADI card its registers live in the shadows only.
    err::Code rc = err::NoError;
    // A failed write does not stop the loop: all registers are tried and the first failure is
    // returned. Refused sync card writes are only logged by PutSPC and do not show in the result.
    for (int r = 0; madiHandle >= 0 && r < kMADIShadows; ++r) {
        err::Code written = WriteMADI(r, int(madiShadow[r]));
        if (rc == err::NoError)
            rc = written;
    }
    return rc;
}

// ---- registers ------------------------------------------------------------------------

int SyncProcInterface::readSPC(unsigned int reg)
{
    // Callers use the older card's numbering, which starts at 288, while this card counts from 0:
    // 288 becomes 0 and 303 becomes 15. Numbers above 4095 pass unchanged.
    if (model == TB7 && reg <= 4095)
        reg -= 288;
    uint32_t block[1] = {reg};
    // A refused read gives 0, which the caller cannot tell from a register that holds 0.
    if (RTXDriver::Control(spcHandle, kReadRegister, block, 1) != 0)
        return 0;
    return int(block[0] & 0xFF);
}

err::Code SyncProcInterface::writeSPC(unsigned int reg, unsigned char value)
{
    if (model == TB7 && reg <= 4095)
        reg -= 288;
    uint32_t block[2] = {reg, value};
    return err::ToCode(RTXDriver::Control(spcHandle, kWriteRegister, block, 2));
}

// Unlike readSPC, this sends the register number as given, without the shift for the newer card,
// and returns the full word instead of the low byte. WriteSPC is its counterpart.
err::Code SyncProcInterface::ReadSPC(int reg, int *value)
{
    uint32_t block[1] = {uint32_t(reg)};
    int rc = RTXDriver::Control(spcHandle, kReadRegister, block, 1);
    if (rc == 0 && value)
        *value = int(block[0]);
    Printf("***ReadSPC: addr = %x, value = %x\n", reg, value ? *value : 0);
    return err::ToCode(rc);
}

err::Code SyncProcInterface::WriteSPC(int reg, int value)
{
    uint32_t block[2] = {uint32_t(reg), uint32_t(value)};
    return err::ToCode(RTXDriver::Control(spcHandle, kWriteRegister, block, 2));
}

err::Code SyncProcInterface::ReadMADI(int reg, int *value)
{
    uint32_t block[1] = {uint32_t(reg)};
    int rc = RTXDriver::Control(madiHandle, kReadRegister, block, 1);
    // The caller's value is left alone when the read fails, which is why the MADI getters below
    // start theirs at 0.
    if (rc == 0 && value)
        *value = int(block[0]);
    return err::ToCode(rc);
}

err::Code SyncProcInterface::WriteMADI(int reg, int value)
{
    uint32_t block[2] = {uint32_t(reg), uint32_t(value)};
    return err::ToCode(RTXDriver::Control(madiHandle, kWriteRegister, block, 2));
}

// The field setters have no caller to tell: the shadow keeps the value, and
// a write an open card refused is logged. Without the card every write fails
// and nothing is logged (the shadows are all there is).
void SyncProcInterface::NoteRefusedWrite(const char *card, int handle, unsigned reg, err::Code status)
{
    if (status != err::NoError && handle >= 0)
        Printf("%s: write of register %u refused (%d)\n", card, reg, int(status));
}

int SyncProcInterface::ShadowIndex(unsigned reg) const
{
    for (int i = 0; i < kShadows; ++i)
        if (kShadowRegisters[i] == reg)
            return i;
    return -1;
}

// A register without a shadow reads as 0, the same as a shadow that holds 0.
int SyncProcInterface::Shadow(unsigned reg) const
{
    int i = ShadowIndex(reg);
    return i < 0 ? 0 : shadow[i];
}

// This bypasses the shadows. A shadowed register written here with any value other than its shadow
// would be put back by the next Field call on it.
void SyncProcInterface::PutSPC(unsigned reg, unsigned char value)
{
    NoteRefusedWrite("SPC", spcHandle, reg, writeSPC(reg, value));
}

void SyncProcInterface::Field(unsigned reg, int mask, int value)
{
    int i = ShadowIndex(reg);
    if (i < 0)
        return;
    // Bits outside the mask come from the shadow, so the card is not read back. With a shadow of
    // 0x33, mask 0x0C and value 0x04 the register becomes 0x37; value bits outside the mask are
    // ignored.
    shadow[i] = uint8_t((shadow[i] & ~mask) | (value & mask));
    NoteRefusedWrite("SPC", spcHandle, reg, writeSPC(reg, shadow[i]));
}

// The register number indexes the shadow array without a check, so it must be below kMADIShadows.
// The shadow is updated even when there is no MADI card.
void SyncProcInterface::MADIField(int reg, uint32_t mask, uint32_t value)
{
    madiShadow[reg] = (madiShadow[reg] & ~mask) | (value & mask);
    NoteRefusedWrite("MADI", madiHandle, unsigned(reg), WriteMADI(reg, int(madiShadow[reg])));
}

// ---- fields -----------------------------------------------------------------------------

void SyncProcInterface::SetFreewheelSource(int source) { Field(Control0, 0x03, source == 0 ? 3 : source == 2 ? 2 : 0); }

// The type sits in bits 2 and 3 as 00, 01 or 11. Any other type leaves the current setting in
// place.
void SyncProcInterface::SetFreewheelType(int type)
{
    if (type == 0)
        Field(Control0, 0x0C, 0x00);
    else if (type == 1)
        Field(Control0, 0x0C, 0x04);
    else if (type == 2)
        Field(Control0, 0x0C, 0x0C);
}

// Hours, minutes and seconds use the same registers as SetTimeBoundaryReset. The frame register
// written last is what distinguishes the two ways of loading.
void SyncProcInterface::SetTimeBuffered(unsigned char h, unsigned char m, unsigned char s, unsigned char f)
{
    PutSPC(TimeHours, h);
    PutSPC(TimeMinutes, m);
    PutSPC(TimeSeconds, s);
    PutSPC(BufferedFrames, f);
}

void SyncProcInterface::SetTimeBoundaryReset(unsigned char h, unsigned char m, unsigned char s, unsigned char f)
{
    PutSPC(TimeHours, h);
    PutSPC(TimeMinutes, m);
    PutSPC(TimeSeconds, s);
    PutSPC(BoundaryFrames, f);
}

// The divider has 12 bits: the low eight fill one register, the upper four go into the low half of
// the control register, whose other bits stay. For 2059, which is 0x80B, these are 0x0B and 0x8;
// bits above the twelfth are dropped.
void SyncProcInterface::SetROVAZUrizAutoTxUartADivider(unsigned short d)
{
    Field(UartADividerLow, 0xFF, d & 0xFF);
    Field(UartAControl, 0x0F, (d >> 8) & 0x0F);
}

void SyncProcInterface::SetROVAZUrizAutoTxUartBDivider(unsigned short d)
{
    Field(UartBDividerLow, 0xFF, d & 0xFF);
    Field(UartBControl, 0x0F, (d >> 8) & 0x0F);
}

void SyncProcInterface::ToggleSMPTFRM()
{
    SetMIDIFRMtoForcedLow();
    SetMIDIFRMtoDisabled();
}

// The whole three-bit routing field is written, so a routing with bit 2
// clear follows one with it set. What each code connects is the card's
// (the simulated card is the only judge here).
void SyncProcInterface::SetROVAZUrizTransTo(Routing routing) { Field(LinkRouting, 0x07, routing); }

void SyncProcInterface::SetROVAZUrizTransToOff()
{
    // The newer card has a four-bit routing field with codes of its own, so the Routing values are
    // used for the older card only. The slave and master setters below follow the same split.
    if (model == TB7)
        Field(LinkRouting, 0x0F, 0x00);
    else
        SetROVAZUrizTransTo(RxAC_Tx0);
}

void SyncProcInterface::SetROVAZUrizTransToSlaveMode()
{
    if (model == TB7)
        Field(LinkRouting, 0x0F, 0x02);
    else
        SetROVAZUrizTransTo(RxAC_TxBD);
}

void SyncProcInterface::SetROVAZUrizTransToMasterMode()
{
    if (model == TB7)
        Field(LinkRouting, 0x0F, 0x0D);
    else
        SetROVAZUrizTransTo(RxBD_TxAC);
}

void SyncProcInterface::SetOutPins1and2ToTransceiverC(int on)
{
    // These pin switches exist as fields on the older card only; on the newer one the call does
    // nothing, so the chain roles can call it for either.
    if (model != TB7)
        Field(LinkLines, 0x02, on ? 0x02 : 0);
}

void SyncProcInterface::SetOutPins4and5ToTransceiverC(int on)
{
    if (model != TB7)
        Field(LinkLines, 0x04, on ? 0x04 : 0);
}

void SyncProcInterface::EnablePullupsPulldowns()
{
    // On the newer card the pull resistors share a register with the routing, in its upper half.
    // The mask keeps this call and the routing setters from disturbing each other.
    if (model == TB7)
        Field(LinkRouting, 0xF0, 0xF0);
    else
        Field(LinkLines, 0x40, 0x40);
}

void SyncProcInterface::DisablePullupsPulldowns()
{
    if (model == TB7)
        Field(LinkRouting, 0xF0, 0);
    else
        Field(LinkLines, 0x40, 0);
}

// ---- link roles ----------------------------------------------------------------------------

void SyncProcInterface::TurnOffDrivers()
{
    // Every link role begins with this call, so the UART drivers are off while routing and
    // termination change.
    SetROVAZUrizTransToOff();
    SetROVAZUrizTxUartADriversToOff();
    SetROVAZUrizTxUartBDriversToOff();
}

void SyncProcInterface::EndOfChain()
{
    EnablePullupsPulldowns();
    SetOutPins1and2ToTransceiverC(1);
    SetOutPins4and5ToTransceiverC(1);
    TerminateRLTransceiverAB();
    TerminateRLTransceiverCLKandRST();
}

void SyncProcInterface::MiddleOfChain()
{
    DisablePullupsPulldowns();
    SetOutPins1and2ToTransceiverC(0);
    SetOutPins4and5ToTransceiverC(0);
    UnterminateRLTransceiverAB();
    UnterminateRLTransceiverCLKandRST();
}

// A mixture of the two roles above: pull resistors and termination as at the end of a chain, but
// the output pins kept off transceiver C as in the middle.
void SyncProcInterface::MiddleOfChainForMORVA1()
{
    EnablePullupsPulldowns();
    SetOutPins1and2ToTransceiverC(0);
    SetOutPins4and5ToTransceiverC(0);
    TerminateRLTransceiverAB();
    TerminateRLTransceiverCLKandRST();
}

// The UART A driver is switched on last, after routing and divider are in place. UART B's driver
// stays off, as TurnOffDrivers left it. The master variant below differs only in its routing call.
void SyncProcInterface::SetROVAZUrizToConfigurationForMORVA1()
{
    TurnOffDrivers();
    MiddleOfChainForMORVA1();
    SetROVAZUrizTransToSlaveMode();
    SetROVAZUrizAutoTX();
    SetROVAZUrizTxUartADriversToAuto();
}

void SyncProcInterface::SetROVAZUrizToMasterForMORVA1()
{
    TurnOffDrivers();
    MiddleOfChainForMORVA1();
    SetROVAZUrizTransToMasterMode();
    SetROVAZUrizAutoTX();
    SetROVAZUrizTxUartADriversToAuto();
}

void SyncProcInterface::SetROVAZUrizToSlaveForMORVA1()
{
    TurnOffDrivers();
    MiddleOfChainForMORVA1();
    SetROVAZUrizTransToSlaveMode();
    SetROVAZUrizAutoTX();
    SetROVAZUrizTxUartADriversToAuto();
}

// A unit at either end of the chain: terminated, both UARTs driven.
void SyncProcInterface::LinkRoleAtEnd(void (SyncProcInterface::*routing)())
{
    // The routing is the one step that varies between the end roles, so it is passed in as a
    // member function. It runs after termination is set and before either driver is enabled.
    TurnOffDrivers();
    EndOfChain();
    (this->*routing)();
    SetROVAZUrizAutoTX();
    SetROVAZUrizTxUartADriversToAuto();
    SetROVAZUrizTxUartBDriversToAuto();
}

// A unit in the middle of the chain: passed through, UART A driven.
void SyncProcInterface::LinkRoleInMiddle(void (SyncProcInterface::*routing)())
{
    TurnOffDrivers();
    MiddleOfChain();
    (this->*routing)();
    SetROVAZUrizAutoTX();
    SetROVAZUrizTxUartADriversToAuto();
}

void SyncProcInterface::SetROVAZUrizToConfiguration()
{
    LinkRoleAtEnd(&SyncProcInterface::SetROVAZUrizTransTo_RxAD_TxBC);
}
void SyncProcInterface::SetROVAZUrizToMasterFirstInChain()
{
    LinkRoleAtEnd(&SyncProcInterface::SetROVAZUrizTransTo_RxAD_TxBC);
}
void SyncProcInterface::SetROVAZUrizToMasterMiddleOfChain()
{
    LinkRoleInMiddle(&SyncProcInterface::SetROVAZUrizTransTo_RxBD_TxAC);
}
void SyncProcInterface::SetROVAZUrizToMasterLastInChain()
{
    LinkRoleAtEnd(&SyncProcInterface::SetROVAZUrizTransTo_RxBD_TxAC);
}
void SyncProcInterface::SetROVAZUrizToSlaveFirstInChain()
{
    LinkRoleAtEnd(&SyncProcInterface::SetROVAZUrizTransTo_RxAC_TxBD);
}
void SyncProcInterface::SetROVAZUrizToSlaveMiddleOfChain()
{
    LinkRoleInMiddle(&SyncProcInterface::SetROVAZUrizTransTo_RxAC_TxBD);
}
// A slave at the end of the chain uses the same routing as a master at its start, so these two
// roles give identical settings.
void SyncProcInterface::SetROVAZUrizToSlaveLastInChain()
{
    LinkRoleAtEnd(&SyncProcInterface::SetROVAZUrizTransTo_RxAD_TxBC);
}

void SyncProcInterface::SetROVAZUrizAutoTX()
{
    // The fast link flag matters on the older card only; the newer one has a single divider.
    SetROVAZUrizAutoTX(model == TB7 ? 2127 : MORVA_mvlinkFastFlag ? 1425 : 2059);
}

void SyncProcInterface::SetROVAZUrizAutoTX(unsigned short divider)
{
    // Both dividers are loaded before either pipeline is enabled, so that neither starts on an old
    // value.
    SetROVAZUrizAutoTxUartADivider(divider);
    SetROVAZUrizAutoTxUartBDivider(divider);
    EnableROVAZUrizAutoTxUartAPipeline();
    EnableROVAZUrizAutoTxUartBPipeline();
}

// ---- free-wheel logic ------------------------------------------------------------------------

void SyncProcInterface::RestartFreewheel(int source, int type)
{
    {
        // The inner braces end the critical block before the settling wait, so the thread does not
        // sleep while holding it.
        RTXCriticalBlock block(0);
        EnableFreewheelReset();
        DisableSMPTEInInterrupt();
        DisableMIDIStatusInterrupt();
        DisableSMPTFRM();
        SetMIDIFRMtoDisabled();
        // All three flags are cleared and at most one is set again below. A source other than 0, 1
        // or 2 leaves them all clear.
        smpteFreewheel = mtcFreewheel = biphaseFreewheel = 0;
        SetFreewheelSource(source);
        SetFreewheelType(type);
        ResetDualPort(source);
        if (source == 0) {
            EnableSMPTFRM();
            EnableSMPTEInInterrupt();
            smpteFreewheel = 1;
        } else if (source == 1) {
            SetMIDIFRMtoDisabled();
            UseMTCForMIDIFRM();
            DisableMIDIStatusInterrupt();
            mtcFreewheel = 1;
        } else if (source == 2) {
            biphaseFreewheel = 1;
        }
    }
    long long ended = RTXSystem::Time();
    // The remaining time is worked out again after each sleep, so waking early does not shorten
    // the wait: after 9000 microseconds another 6000 are requested. The free-wheel reset stays on
    // throughout and is released only afterwards.
    while (RTXSystem::Time() - ended < kFreewheelSettle)
        RTXTask::Sleepus(kFreewheelSettle - (RTXSystem::Time() - ended));
    DisableFreewheelReset();
}

void SyncProcInterface::ResetDualPort(int source)
{
    if (model == TB7) {
        // Here the dual-port memory is cleared word by word at its own addresses. The older card
        // below takes 1024 writes to a single register instead, and only if the input for the
        // source is present.
        for (unsigned r = TB7DualPort; r < TB7DualPort + kDualPortWords; ++r)
            PutSPC(r, 0);
        return;
    }
    if (((source == 1 || source == 2) && mtcIn) || (source == 0 && smpteIn))
        for (int i = 0; i < kDualPortWords; ++i)
            PutSPC(DualPortReset, 0);
}

// ---- serial port queues and UARTs ------------------------------------------------------------------

// The queue setters have no status to give: the serial layer polls the
// queues' state before each use. A request the card refuses is logged, so
// a byte or a setting that did not reach the card is not lost unseen.
void SyncProcInterface::ReportRefused(unsigned long command, int port, err::Code status)
{
    if (status != err::NoError)
        Printf("SPC: port %d request %lu refused (%d)\n", port, command, int(status));
}

err::Code SyncProcInterface::PortRequest(unsigned long command, uint32_t *block, int words)
{
    // Without the older card the request succeeds without being sent and the block keeps its input
    // values. Callers that read an answer from the block therefore have to check model as well.
    if (model != SyncProcessor)
        return err::NoError;
    return err::ToCode(RTXDriver::Control(spcHandle, command, block, words));
}

int SyncProcInterface::readUart(int port, unsigned int reg)
{
    uint32_t block[2] = {uint32_t(port), reg};
    // A refused read answers 0, as without a card, not the request's own
    // port number left in the block.
    if (PortRequest(kUartRead, block, 2) != err::NoError)
        return 0;
    return model == SyncProcessor ? int(block[0] & 0xFF) : 0;
}

err::Code SyncProcInterface::writeUart(int port, unsigned int reg, unsigned char value)
{
    uint32_t block[3] = {uint32_t(port), reg, value};
    return PortRequest(kUartWrite, block, 3);
}

void SyncProcInterface::PortState(int port, int queue, uint32_t state[3])
{
    // Two words in, three out.
    state[0] = uint32_t(port);
    state[1] = uint32_t(queue);
    state[2] = 0;
    // A refused request reads as the card-less state (all zero), not the
    // port and queue numbers left in the block.
    if (PortRequest(kPortState, state, 2) != err::NoError || model != SyncProcessor)
        state[0] = state[1] = state[2] = 0;
}

// The first state word is the fill level, and 1024 is taken as the queue's capacity here and in
// PortTransmitterCantHold.
bool SyncProcInterface::PortIsFull(int port, int queue)
{
    uint32_t s[3];
    PortState(port, queue, s);
    return model == SyncProcessor && s[0] == 1024;
}

bool SyncProcInterface::PortIsEmpty(int port, int queue)
{
    uint32_t s[3];
    PortState(port, queue, s);
    // Without the older card a queue counts as empty and resumed, never as full or paused, so code
    // that waits for room or for a drained queue does not hang.
    return model != SyncProcessor || s[0] == 0;
}

bool SyncProcInterface::PortNotEmpty(int port, int queue)
{
    uint32_t s[3];
    PortState(port, queue, s);
    return model == SyncProcessor && s[0] != 0;
}

bool SyncProcInterface::PortIsPaused(int port, int queue)
{
    uint32_t s[3];
    PortState(port, queue, s);
    return model == SyncProcessor && s[0] == s[1];
}

bool SyncProcInterface::PortIsResumed(int port, int queue)
{
    uint32_t s[3];
    PortState(port, queue, s);
    return model != SyncProcessor || s[0] <= s[2];
}

bool SyncProcInterface::PortTransmitterCantHold(int port, unsigned short n)
{
    uint32_t s[3];
    PortState(port, 1, s);
    // Queue 1 is the transmit queue. The test refuses to fill it completely: with 1000 entries
    // waiting, 23 more are accepted and 24 are not.
    return model == SyncProcessor && s[0] + n >= 1024;
}

void SyncProcInterface::PortReset(int port)
{
    uint32_t block[1] = {uint32_t(port)};
    ReportRefused(kPortReset, port, PortRequest(kPortReset, block, 1));
}

void SyncProcInterface::PortAdd(int port, int queue, unsigned short value)
{
    uint32_t block[3] = {uint32_t(port), uint32_t(queue), value};
    ReportRefused(kPortAdd, port, PortRequest(kPortAdd, block, 3));
}

unsigned short SyncProcInterface::PortGet(int port, int queue)
{
    uint32_t block[2] = {uint32_t(port), uint32_t(queue)};
    // A refused get gives 0, never the port number left in the block.
    if (PortRequest(kPortGet, block, 2) != err::NoError)
        return 0;
    return model == SyncProcessor ? (unsigned short)block[0] : 0;
}

void SyncProcInterface::PortXflow(int port, unsigned short value)
{
    uint32_t block[2] = {uint32_t(port), value};
    ReportRefused(kPortXflowSet, port, PortRequest(kPortXflowSet, block, 2));
}

unsigned short SyncProcInterface::PortXflow(int port)
{
    uint32_t block[1] = {uint32_t(port)};
    if (PortRequest(kPortXflowGet, block, 1) != err::NoError)
        return 0;
    return model == SyncProcessor ? (unsigned short)block[0] : 0;
}

void SyncProcInterface::PortDebug(int port, unsigned short value)
{
    uint32_t block[2] = {uint32_t(port), value};
    ReportRefused(kPortDebug, port, PortRequest(kPortDebug, block, 2));
}

void SyncProcInterface::PortMaxFifo(int port, unsigned short value)
{
    uint32_t block[2] = {uint32_t(port), value};
    ReportRefused(kPortMaxFifo, port, PortRequest(kPortMaxFifo, block, 2));
}

// ---- serial port blocks --------------------------------------------------------------------------

err::Code SyncProcInterface::PortSendBytes(int port, int ticks, int count, const unsigned char *data)
{
    int sent = 0;
    // Data longer than kMaxPortBytes goes out in several requests, each with the full timeout, so
    // the whole call can take a multiple of it. The loop body runs at least once, so a count of 0
    // still sends one empty request.
    do {
        int n = std::min(count - sent, kMaxPortBytes);
        if (n < 0)
            n = 0;
        uint32_t block[4 + kMaxPortBytes];
        // Ports are numbered from 4 in this program and from 0 in the driver's block requests.
        block[0] = uint32_t(port - 4);
        Timeout(ticks, &block[1], &block[2]);
        block[3] = uint32_t(n);
        for (int i = 0; i < n; ++i)
            block[4 + i] = data[sent + i];
        int rc = RTXDriver::Control(spcHandle, kPortSendBytes, block, 4 + n);
        // Pieces sent before the failure are not taken back, and the caller does not learn how
        // many bytes went out.
        if (rc != 0)
            return err::ToCode(rc);
        sent += n;
    } while (sent < count);
    return err::NoError;
}

err::Code SyncProcInterface::PortReceiveBytes(int port, int ticks, int count, unsigned int *data)
{
    // One call fetches at most kMaxPortBytes, and a negative count is treated as 0. Entries of
    // data beyond that limit are left untouched, so a larger amount needs further calls.
    int n = std::min(std::max(count, 0), kMaxPortBytes);
    uint32_t block[4 + kMaxPortBytes] = {};
    block[0] = uint32_t(port - 4);
    Timeout(ticks, &block[1], &block[2]);
    block[3] = uint32_t(n);
    int rc = RTXDriver::Control(spcHandle, kPortReceiveBytes, block, 4);
    if (rc != 0)
        return err::ToCode(rc);
    // Each received byte takes a whole word, after the four header words, and data needs room for
    // n of them.
    for (int i = 0; i < n; ++i)
        data[i] = block[4 + i];
    return err::NoError;
}

// ---- MADI ------------------------------------------------------------------------------------------

bool SyncProcInterface::IsMADI_Installed(int *channels, unsigned long *maxRate)
{
    bool installed = madiHandle >= 0;
    if (channels)
        *channels = installed ? 24 : 0;
    // The rate limit is given without a card too: 48000 then, 96000 with one.
    if (maxRate)
        *maxRate = installed ? 96000 : 48000;
    return installed;
}

void SyncProcInterface::SetMADISampleRate(unsigned long rate)
{
    // The pulled-down rates 44056 and 47952 share the codes of 44100 and 48000. The code goes into
    // bits 6 and 7, so 48000 stores 2 << 6 = 0x80; a rate not listed stores 0.
    uint32_t code = rate == 32000 ? 3 : (rate == 44100 || rate == 44056) ? 1 : (rate == 48000 || rate == 47952) ? 2 : 0;
    MADIField(8, 0xC0, code << 6);
}

void SyncProcInterface::SetMADIEmphasis(int e)
{
    // The setting becomes a three-bit code in bits 2 to 4: 0 stores 7, 1 stores 3, 2 stores 1, and
    // anything else stores 0.
    uint32_t code = e == 0 ? 7 : e == 1 ? 3 : e == 2 ? 1 : 0;
    MADIField(8, 0x1C, code << 2);
}

err::Code SyncProcInterface::GetMADISampleRate(unsigned long *rate)
{
    int value = 0;
    err::Code rc = ReadMADI(8, &value);
    int code = (value >> 6) & 3;
    // A pulled-down rate cannot be read back: after 44056 was set, this gives 44100. Code 0 gives
    // a rate of 0, and so does a failed read, which only the returned status tells apart.
    if (rate)
        *rate = code == 2 ? 48000 : code == 3 ? 32000 : code == 1 ? 44100 : err::NoError;
    return rc;
}

err::Code SyncProcInterface::GetMADIEmphasis(int *emphasis)
{
    int value = 0;
    err::Code rc = ReadMADI(8, &value);
    int code = (value >> 2) & 7;
    // Codes that SetMADIEmphasis does not use also come back as 3, as does a failed read, so the
    // status must be checked first.
    if (emphasis)
        *emphasis = code == 1 ? 2 : code == 3 ? 1 : code == 7 ? 0 : 3;
    return rc;
}

err::Code SyncProcInterface::GetMADIVersion(unsigned long *version)
{
    int value = 0;
    err::Code rc = ReadMADI(kVersionRegister, &value);
    // The cast through 32 bits prevents sign extension where long has 64 bits, in case the type
    // byte sets the top bit.
    if (version)
        *version = rc == err::NoError ? (unsigned long)(uint32_t)value : 0;
    return rc;
}

err::Code SyncProcInterface::ProgramMADICard(const char *name)
{
    if (!PlainName(name)) {
        Printf("MADI: '%s' is not a file name in %s\n", name ? name : "", imageFolder);
        return err::FileNotFound;
    }
    char path[RTXSystem::kMaxPathLength];
    std::snprintf(path, sizeof path, "%s/%s", imageFolder, name);
    Printf("MADI: Loading '%s' ...\n", path);
    unsigned char *raw = nullptr;
    // The largest accepted size goes in, and the same variable then supplies the length of the
    // loaded file.
    unsigned long bytes = kMaxMADIBytes;
    int rc = RTXSystem::LoadFile(path, &raw, &bytes);
    // The buffer gets its owner before the result is checked, so it is freed on the error path
    // too.
    std::unique_ptr<unsigned char[]> data(raw);
    if (rc != 0) {
        PrintError(rc, "MADI Error");
        return err::ToCode(rc);
    }
    Printf("MADI: Loaded '%s' (%d bytes)\n", path, int(bytes));
    // The size is rounded up to whole words: 5 bytes make 2 words. The zero-filled block supplies
    // the padding after the last byte.
    unsigned long n = (bytes + 3) / 4;
    Printf("MADI: Loading %ld words...\n", long(n));
    // One word more than the largest file: the count goes in front.
    std::vector<uint32_t> block(n + 1, 0);
    block[0] = uint32_t(n);
    // An empty file may come without a buffer, and memcpy must not be given a null pointer even
    // for zero bytes.
    if (bytes)
        std::memcpy(block.data() + 1, data.get(), bytes);
    // The file copy is released before the load request, since the block now holds the data.
    data.reset();
    rc = RTXDriver::Control(madiHandle, kMADILoadCode, block.data(), int(n));
    if (rc != 0)
        Printf("MADI: Error loading code (rc = %d)\n", rc);
    else
        Printf("MADI: Code loaded\n");
    return err::ToCode(rc);
}

int SyncProcInterface::ProgramMADIStatus()
{
    int value = 0;
    // A failed read has its own value, so it is not mistaken for a status that the card reported.
    return ReadMADI(kMADIProgramRegister, &value) != err::NoError ? kMADIStatusUnread : value;
}

err::Code SyncProcInterface::ReadMADIData(const char *name, unsigned long bytes)
{
    // A size over the limit is answered with the same code as a bad name, before anything is
    // allocated or read.
    if (!PlainName(name) || bytes > kMaxMADIBytes) {
        Printf("MADI: Error reading data (rc = %d)\n", err::FileNotFound);
        return err::FileNotFound;
    }
    unsigned long n = (bytes + 3) / 4;
    Printf("MADI: Reading %ld words...\n", long(n));
    std::vector<uint32_t> block(n + 1, 0);
    block[0] = uint32_t(n);
    int rc = RTXDriver::Control(madiHandle, kMADIReadData, block.data(), int(n));
    if (rc == 0) {
        char path[RTXSystem::kMaxPathLength];
        std::snprintf(path, sizeof path, "%s/%s", imageFolder, name);
        Printf("MADI: Saving '%s' ...\n", path);
        // The exact byte count is saved, not the rounded word count, so the padding of the last
        // word stays out of the file.
        unsigned long length = bytes;
        rc = RTXSystem::SaveFile(path, reinterpret_cast<unsigned char *>(block.data() + 1), &length);
        if (rc == 0)
            Printf("MADI: Saved '%s' (%d bytes)\n", path, int(length));
        else
            PrintError(rc, "MADI Error");
    }
    // By now rc can come from the card or from saving the file, so a failed save also ends with
    // this reading message.
    if (rc != 0)
        Printf("MADI: Error reading data (rc = %d)\n", rc);
    else
        Printf("MADI: Data saved\n");
    return err::ToCode(rc);
}

// This opens and closes a handle of its own and uses no member, so it does not depend on
// Initialize. The result is 0 both without a card and when the card refuses the read.
uint32_t SyncProcInterface::GetInstalledFirmwareVersion()
{
    int handle = RTXDriver::Open(kMADIDevice, 2, 0, 0);
    if (handle < 0)
        return 0;
    uint32_t block[1] = {uint32_t(kVersionRegister)};
    uint32_t word = 0;
    if (RTXDriver::Control(handle, kReadRegister, block, 1) == 0) {
        word = block[0];
        Printf("Firmware Check: Found MADI Card (Type: %02xh Version: %d.%02d.%02d)\n", (word >> 24) & 0xFF,
               int((word >> 16) & 0xFF), int((word >> 8) & 0xFF), int(word & 0xFF));
    }
    RTXDriver::Close(handle);
    return word;
}
