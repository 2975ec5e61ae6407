// The chip driver's register slice: shadows and register access, the
// object's lifetime and the initialisation sequence.
#include "audio/Olfin.h"

#include "audio/MIDIParser.h"
#include "audio/SMPTEIn.h"
#include "audio/SyncProcInterface.h"
#include "audio/Tovel.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"

Olfin *theOlfin = nullptr;

namespace {

constexpr size_t kSysExBytes = 384;

struct RegisterValue {
    int reg;
    int value;
};

// Start values written to every card, in order.
constexpr RegisterValue kStartRegisters[] = {
    {4, 0x00},  {5, 0x00},  {6, 0x00},  {8, 0x2F},  {9, 0x00},  {10, 0x00}, {24, 0x00}, {25, 0x00},
    {26, 0x00}, {14, 0x80}, {11, 0x00}, {15, 0x00}, {33, 0x00}, {34, 0x00}, {35, 0x00}, {36, 0x00},
    {37, 0x00}, {38, 0x00}, {19, 0x00}, {18, 0x00}, {17, 0x00}, {16, 0x00},
};

// Select codes of register 32 by board type.
constexpr int kBoardSelect[] = {0x22, 0x26, 0x2A, 0x00, 0x40, 0x80, 0x90, 0xC0, 0xE0};

}  // namespace

Olfin::Olfin()
    : smpteIn(std::make_unique<SMPTEIn>()), smpteOut(std::make_unique<SMPTEOut>()),
      midiParser(std::make_unique<MIDIParser>(kSysExBytes)), aesSemaphore(std::make_unique<RTXSemaphore>("Olfin::AES"))
{
    smpteIn->Init();
    // Create relies on this: it drops the pointer from new and hands out theOlfin.
    theOlfin = this;
}

Olfin::~Olfin()
{
    // Clears the global only when it still points here, so destroying one object cannot unhook
    // another.
    if (theOlfin == this)
        theOlfin = nullptr;
}

Olfin *Olfin::Create()
{
    if (!theOlfin)
        new Olfin();
    SyncProcInterface::Create();
    return theOlfin;
}

void Olfin::Shutdown()
{
    shutdown = true;
    if (theSPC) {
        theSPC->Shutdown();
        delete theSPC;
    }
}

// ---- register access -----------------------------------------------------------

int Olfin::Cards() const
{
    // The count is loaded once so that the clamp tests and returns the same value; a result of 0
    // to kCards keeps card indexes inside the shadow array.
    int n = cardCount.load();
    return n < 0 ? 0 : n > kCards ? kCards : n;
}

bool Olfin::Addressed(int card, int c) const { return c < Cards() && (card == -1 || card == c); }

err::Code Olfin::Read(int reg, int *value, int card)
{
    if (!theTovel)
        return err::CantExecuteCommand;
    return theTovel->ReadOlfin(reg, value, card, useCachedStatus);
}

err::Code Olfin::Write(int reg, int value, int card)
{
    // The shadow is stored before the driver is checked, so later field changes build on this
    // value even when the command could not be sent.
    if (reg >= 0 && reg < kRegisters)
        for (int c = 0; c < kCards; ++c)
            if (Addressed(card, c))
                shadow[c][reg] = value;
    if (!theTovel)
        return err::CantExecuteCommand;
    return theTovel->WriteOlfin(reg, value, card);
}

err::Code Olfin::MaskedSet(int reg, int mask, int value, int card)
{
    if (reg < 0 || reg >= kRegisters)
        return err::CantExecuteCommand;
    err::Code rc = theTovel ? err::NoError : err::CantExecuteCommand;
    // One command per card, because the shadows may differ: the same field change can yield a
    // different whole value on each.
    for (int c = 0; c < kCards; ++c) {
        if (!Addressed(card, c))
            continue;
        // Bits outside the mask survive: shadow 0xA7, mask 0x03, value 0 gives 0xA4. Value bits
        // outside the mask are ignored.
        shadow[c][reg] = (value & mask) | (shadow[c][reg] & ~mask);
        // A refusal by one card is not hidden by the next card's answer.
        if (theTovel)
            if (err::Code answer = theTovel->WriteOlfin(reg, shadow[c][reg], c); rc == err::NoError)
                rc = answer;
    }
    return rc;
}

err::Code Olfin::Set(int reg, int bits, int card) { return MaskedSet(reg, bits, bits, card); }

err::Code Olfin::Clear(int reg, int bits, int card) { return MaskedSet(reg, bits, 0, card); }

void Olfin::Keep(err::Code rc)
{
    // Later refusals are neither stored nor logged, so the first one stays visible until
    // Initialize resets it.
    if (rc == err::NoError || registerFailure != err::NoError)
        return;
    registerFailure = rc;
    Printf("OLFIN: register command refused (%d)\n", int(rc));
}

int Olfin::Shadow(int reg, int card) const
{
    return reg >= 0 && reg < kRegisters && card >= 0 && card < kCards ? shadow[card][reg] : 0;
}

void Olfin::DebugOlfinRegisters(int first, int count)
{
    for (int r = first; r < first + count && r < 32; ++r) {
        if (r < 0)
            continue;
        if (Cards() > 1)
            Printf("OLFIN Write Reg  addr=%03x dataCard1=%02x dataCard2=%02x\n", r, shadow[0][r] & 0xFF,
                   shadow[1][r] & 0xFF);
        else
            Printf("OLFIN Write Reg  addr=%03x data=%02x\n", r, shadow[0][r] & 0xFF);
    }
    // The second list starts 32 above first and ignores count: up to 14 registers, ending at 64,
    // from card 0 alone. With first 0 it prints 32 to 45.
    for (int r = first + 32, i = 0; i < 14 && r < 65; ++r, ++i)
        if (r >= 0)
            Printf("VASHEN Write Reg  addr=%03x data=%02x\n", r, shadow[0][r] & 0xFF);
}

void Olfin::EnableCardID(CardType type, int card)
{
    // The test also guards the table index: kBoardSelect has one entry for each type, 0 to 8.
    if (type < AnalogBoard1 || type > UnprobedBoard) {
        Printf("Olfin::EnableCardID() - Unrecognized card type! %02x\n", unsigned(type));
        return;
    }
    Keep(MaskedSet(32, 0xFF, kBoardSelect[type], card));
}

// A select of 3 writes 0x30. Register 32 is shared with EnableCardID, so each call replaces the
// other's selection.
void Olfin::EnableSic1Status(int select, int card) { Keep(MaskedSet(32, 0xFF, (select << 4) & 0xF0, card)); }

// ---- initialisation ---------------------------------------------------------------

err::Code Olfin::Initialize(int ada)
{
    registerFailure = err::NoError;
    adaFlag = ada;
    shutdown = false;
    int version = 0;
    Keep(Read(7, &version, 0));
    hardwareVersion = version;
    bool plus = theTovel && theTovel->IsPellucorPlus();
    if (plus) {
        maximum24TrackVCOFreq = 144000;
        maximumVCOFreq = 204000;
        maximumScrubFreq = 204000;
        watchdogThreshold = 208000;
        // Bit 0x40 of register 80 is raised here and dropped once the routing registers are
        // written: 0x61 becomes 0x21 unless a step between changed it.
        Keep(Write(80, 0x61, -1));
        Keep(Write(81, 0x00, -1));
    }
    Keep(Write(7, 0x00, -1));
    Keep(Write(27, ada ? 0xA7 : 0xB7, -1));
    const int chipSetup[4] = {0xAB, 0x9F, 0xB5, 0x23};
    for (int i = 0; i < 4; ++i)
        Keep(Write(28 + i, chipSetup[i], -1));
    // The converter chip.
    Keep(MaskedSet(10, 0x02, 0x02, -1));
    // The bit raised just above falls again here, which makes a pulse, and the rest of the
    // register goes to 0 with it.
    Keep(Write(10, 0x00, -1));
    Keep(Write(45, 0x00, -1));
    Keep(MaskedSet(43, 0x3F, 0x00, -1));
    const int clockSetup[4] = {0x00, 0x00, 0x40, 0x10};
    for (int i = 0; i < 4; ++i)
        Keep(Write(i, clockSetup[i], -1));
    SelectDefaultWatchdog();
    for (const RegisterValue &r : kStartRegisters)
        Keep(Write(r.reg, r.value, -1));
    Keep(SelectVCOFreq(48000, 1));
    if (plus) {
        const int routing[4] = {0xFF, 0xFF, 0x0F, 0x00};
        for (int i = 0; i < 4; ++i)
            Keep(Write(64 + i, routing[i], -1));
        Keep(Clear(80, 0x40, -1));
    }
    // Above 24 tracks card 1 gets steps of its own; the value read from it is discarded, but a
    // refusal is still kept.
    if (theTovel && theTovel->NumTracks() > 24) {
        int unused = 0;
        Keep(Read(7, &unused, 1));
        Keep(Write(1, 0x02, 1));
        SetNMISource(NMILinkReset, 1);
        MV48SyncReset();
    }
    Keep(Write(13, 0x00, -1));
    // Register 7 was zeroed early on and gets 0x04 only after the setup writes above. Writing it
    // whole leaves bits 0 and 1, the hybrids, off.
    Keep(Write(7, 0x04, -1));
    // Without a sync card driver the start counts as good; the boards are checked whatever the
    // status.
    err::Code status = theSPC ? theSPC->Initialize() : err::NoError;
    CheckInstalledBoards();
    // A refused register write is logged and kept (RegisterFailure); the
    // bring-up goes on with the sync card's answer, as on a unit without cards.
    return status;
}
