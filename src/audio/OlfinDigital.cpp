// The chip driver's digital interface slice: the multi-track digital input
// format and its configuration (multi-channel AES, TDIF, ADAT, MADI), the
// AES input and output tracks, the output indicators and the tracks that
// record the digital input.
#include <algorithm>

#include "audio/Olfin.h"
#include "audio/SyncProcInterface.h"
#include "audio/Tovel.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "settings/EngineGlobals.h"

namespace {

constexpr int kClockSelectRegister = 2;
constexpr int kAESControlRegister = 6;
constexpr int kIndicatorRegister = 8;
constexpr int kInputSelectRegister = 9;
constexpr int kRephaseRegister = 4;
constexpr int kDigitalTrackRegister = 24;  // 24, 25, 26: tracks 1-8, 9-16, 17-24 of the card
constexpr int kAESRoutingRegister = 64;    // 64, 65, 66 on a Plus card
constexpr int kTracksPerCard = 24;
constexpr int kLastTrack = 47;

bool HasSecondCard() { return theTovel && theTovel->NumTracks() > kTracksPerCard; }
bool IsPlus() { return theTovel && theTovel->IsPellucorPlus(); }

// Register 8 bits 0-1: the output rate indicator.
int RateIndicator(unsigned long rate)
{
    switch (rate) {
    case 32000: return 0x00;
    case 44056:
    case 44100: return 0x02;
    case 47952:
    case 48000: return 0x01;
    default: return 0x03;
    }
}

// Register 8 bits 2-3: the two-channel AES output's rate code.
int AESRateCode(unsigned long rate)
{
    switch (rate) {
    case 32000: return 0x00;
    case 44056:
    case 44100: return 0x08;
    case 47952:
    case 48000: return 0x04;
    default: return 0x0C;
    }
}

// Register 8 bits 4-5: the emphasis indicator.
int EmphasisIndicator(int emphasis)
{
    switch (emphasis) {
    case 0: return 0x00;
    case 1: return 0x10;
    case 2: return 0x20;
    default: return 0x30;
    }
}

// The half (0 tracks 1-24, 1 tracks 25-48) a pair of AES tracks is on: the
// lower track (a -1 takes the other's value), held to the machine's tracks.
int HalfOf(int a, int b)
{
    int track = a == -1 ? b : b == -1 ? a : std::min(a, b);
    track = std::clamp(track, 0, kLastTrack);
    return track / kTracksPerCard;
}

}  // namespace

// ---- format in use ---------------------------------------------------------------------

Olfin::DigitalFormat Olfin::FormatInUse() const
{
    int f = digital.formatFlags;
    if (f & FormatTDIF)
        return DigitalFormat::TDIF;
    if (f & FormatAESMulti)
        return DigitalFormat::AESMulti;
    if (f & FormatADAT)
        return DigitalFormat::ADAT;
    if (f & FormatMADI)
        return DigitalFormat::MADI;
    return DigitalFormat::None;
}

void Olfin::MultiTrackDigitalInFormat(int flags)
{
    digital.formatFlags = flags;
    switch (FormatInUse()) {
    case DigitalFormat::TDIF: WriteConfigureTDIF(); break;
    case DigitalFormat::AESMulti: WriteConfigureAESMulti(); break;
    case DigitalFormat::ADAT: WriteConfigureADAT(); break;
    case DigitalFormat::MADI: WriteConfigureMADI(); break;
    case DigitalFormat::None: break;
    }
}

// ---- two-channel AES output and its tracks -------------------------------------------

void Olfin::SetAESSampleRate(unsigned long rate, int professional)
{
    Keep(MaskedSet(kAESControlRegister, 0x0C, professional ? 0x0C : 0x00, 0));
    Keep(MaskedSet(kIndicatorRegister, 0x0C, AESRateCode(rate), 0));
}

// Card 1's register 9 bit 1 (input) or bit 0 (output) takes the AES
// interface to tracks 25-48; register 6 bit 4 is pulsed to latch it.
void Olfin::SetAESInputSource(int inA, int inB)
{
    Keep(MaskedSet(kInputSelectRegister, 0x02, HalfOf(inA, inB) << 1, 1));
    Keep(Clear(kAESControlRegister, 0x10, 1));
    Keep(Set(kAESControlRegister, 0x10, 1));
}

void Olfin::SetAESOutputSource(int outA, int outB)
{
    Keep(MaskedSet(kInputSelectRegister, 0x01, HalfOf(outA, outB), 1));
    Keep(Clear(kAESControlRegister, 0x10, 1));
    Keep(Set(kAESControlRegister, 0x10, 1));
}

void Olfin::SetAESTracks(int inA, int inB, int outA, int outB, int route)
{
    if (HasSecondCard()) {
        SetAESInputSource(inA, inB);
        SetAESOutputSource(outA, outB);
    }
    if (!IsPlus())
        return;
    if (!route)
        inA = inB = -1;
    // Four 5-bit track numbers (31: none) packed over registers 64 to 66.
    Keep(Write(kAESRoutingRegister, (inA & 0x1F) | ((inB << 5) & 0xE0), 0));
    Keep(Write(kAESRoutingRegister + 1, ((inB >> 3) & 0x03) | ((outA << 2) & 0x7C) | ((outB << 7) & 0x80), 0));
    Keep(Write(kAESRoutingRegister + 2, (outB >> 1) & 0x0F, 0));
}

// ---- output indicators ---------------------------------------------------------------

void Olfin::SetDigitalOutIndicators(unsigned long rate, int emphasis)
{
    int rateFlag = RateIndicator(rate), emphasisFlag = EmphasisIndicator(emphasis);
    Keep(MaskedSet(kIndicatorRegister, 0x33, rateFlag | emphasisFlag, -1));
    Printf(MORVA_olfinDebugFlag.load(), "DigOutIndicators srateFlag=%02x emphasisFlag=%02x\n", unsigned(rateFlag),
           unsigned(emphasisFlag));
}

void Olfin::SetAESMultiSampleRate(unsigned long rate, int emphasis) { SetDigitalOutIndicators(rate, emphasis); }

void Olfin::SetTDIFSampleRate(unsigned long rate, int emphasis) { SetDigitalOutIndicators(rate, emphasis); }

// ---- multi-channel AES -----------------------------------------------------------------

void Olfin::ConfigureAESMulti(int pair)
{
    if (pair >= kAESPairsPerCard)
        Printf("ConfigureAESMulti error: channelPair=%02x !!\n", unsigned(pair));
    else
        digital.aesMultiPair = pair;
    if (FormatInUse() == DigitalFormat::AESMulti)
        WriteConfigureAESMulti();
}

void Olfin::WriteConfigureAESMulti()
{
    int pair = digital.aesMultiPair;
    int clockSelect = pair >= 1 && pair <= 11 ? pair : 0;
    Printf("AESMULTI Configure: channelPair=%d clockSelect=%02x\n", pair, unsigned(clockSelect));
    Keep(MaskedSet(kClockSelectRegister, 0x0F, clockSelect, 0));
}

// ---- TDIF -----------------------------------------------------------------------------

void Olfin::ConfigureTDIF(int samplePoint, int samplePoint48, int trackGroup, int trackGroup48, int rephase,
                          int rephase48)
{
    digital.tdifSamplePoint[0] = samplePoint;
    digital.tdifSamplePoint[1] = samplePoint48;
    digital.tdifTrackGroup[0] = trackGroup;
    digital.tdifTrackGroup[1] = trackGroup48;
    digital.tdifRephase[0] = rephase;
    digital.tdifRephase[1] = rephase48;
    if (FormatInUse() == DigitalFormat::TDIF)
        WriteConfigureTDIF();
}

void Olfin::WriteConfigureTDIF()
{
    WriteTDIF(0);
    if (HasSecondCard())
        WriteTDIF(1);
}

// A track group's status select: register 0 shows the TDIF input under any
// select but the AES receiver's (12, 14 and 15).
int Olfin::TDIFStatusSelectOf(int group) { return group == 2 ? 4 : group == 3 ? 8 : 0; }

// A card's track group gives its status select and clock select; its sample
// point gives bits 2-3 of the clock select register.
void Olfin::WriteTDIF(int card)
{
    int samplePoint = digital.tdifSamplePoint[card], group = digital.tdifTrackGroup[card];
    int statusSelect = TDIFStatusSelectOf(group), clockSelect = 0;
    switch (group) {
    case 0: clockSelect = 3; break;
    case 2: clockSelect = 1; break;
    case 3: clockSelect = 2; break;
    default: break;
    }
    int pointBits = samplePoint == 1 ? 0x0 : samplePoint == 7 ? 0xC : samplePoint == -1 ? 0x8 : 0x4;
    if (card == 0)
        Printf("TDIF Configure: samplePoint = %d, trackGroup = %d, rephaseFlag = %d\n", samplePoint, group,
               digital.tdifRephase[0]);
    else
        Printf("TDIF Configure: samplePoint48 = %d, trackGroup48 = %d, rephaseFlag48 = %d\n", samplePoint, group,
               digital.tdifRephase[1]);
    Keep(MaskedSet(kClockSelectRegister, 0x0F, clockSelect | pointBits, card));
    EnableSic1Status(statusSelect, card);
}

err::Code Olfin::EnableTDIFOut()
{
    if (tdifChannels <= 0)
        return err::CantExecuteCommand;
    SetTDIFSampleRate(48000, 0);
    return err::NoError;
}

// Register 0 shows the TDIF input only while the status select is off the
// AES receiver's view, which every AES status or format read leaves behind:
// the read moves it back to the TDIF configuration's select, under the AES
// semaphore so that it never lands inside an AES read. A caller that cannot
// take the semaphore gets the last answer.
unsigned long Olfin::GetTDIFInSampleRate(int *locked)
{
    RTXSemaphoreBlock hold(aesSemaphore.get(), kAESSemaphoreMicros);
    TDIFResult result;
    if (hold.NotLockedFlag()) {
        CheckedLock g(aesLock);
        result = tdifResult;
    } else {
        EnableSic1Status(TDIFStatusSelectOf(digital.tdifTrackGroup[0]), 0);
        int value = 0x07;  // a failed read shows no signal, unlocked
        if (Read(0, &value, 0) != err::NoError)
            value = 0x07;
        result.locked = (value & 0x04) ? 0 : 1;
        switch (value & 0x03) {
        case 0: result.rate = 48000; break;
        case 1: result.rate = 44100; break;
        case 2: result.rate = 32000; break;
        default: result.rate = 0; break;
        }
        CheckedLock g(aesLock);
        tdifResult = result;
    }
    if (locked)
        *locked = result.locked;
    return result.rate;
}

// ---- ADAT -------------------------------------------------------------------------------

void Olfin::ConfigureADAT(AdatParameters lowTracks, AdatParameters highTracks)
{
    adat[0] = lowTracks;
    adat[1] = highTracks;
    if (FormatInUse() == DigitalFormat::ADAT)
        WriteConfigureADAT();
}

void Olfin::WriteConfigureADAT()
{
    WriteADAT(adat[0], 0);
    if (HasSecondCard())
        WriteADAT(adat[1], 1);
}

// Each field into its register (48 to 57) of one card by a masked write;
// the sample points take their whole register.
void Olfin::WriteADAT(const AdatParameters &p, int card)
{
    const int32_t inPulse[3] = {p.InExtendPulseA, p.InExtendPulseB, p.InExtendPulseC};
    const int32_t inDelay[3] = {p.InExtendDelayA, p.InExtendDelayB, p.InExtendDelayC};
    const int32_t inAlign[3] = {p.InAlignA, p.InAlignB, p.InAlignC};
    const int32_t outPulse[3] = {p.OutExtendPulseA, p.OutExtendPulseB, p.OutExtendPulseC};
    const int32_t outDelay[3] = {p.OutExtendDelayA, p.OutExtendDelayB, p.OutExtendDelayC};
    for (int port = 0; port < 3; ++port) {
        Keep(MaskedSet(48 + port, 0x30, inPulse[port], card));
        Keep(MaskedSet(48 + port, 0x0F, inDelay[port], card));
        Keep(MaskedSet(51 + port, 0xFF, inAlign[port], card));
    }
    Keep(MaskedSet(54, 0x03, p.RefplsSource, card));
    Keep(MaskedSet(54, 0x0C, p.SpeedMode, card));
    Keep(MaskedSet(54, 0x10, p.UserBitDisable, card));
    for (int port = 0; port < 3; ++port) {
        Keep(MaskedSet(55 + port, 0x30, outPulse[port], card));
        Keep(MaskedSet(55 + port, 0x0F, outDelay[port], card));
    }
}

// ---- MADI -------------------------------------------------------------------------------

void Olfin::ConfigureMADI(int channel)
{
    digital.madiChannel = channel;
    if (FormatInUse() == DigitalFormat::MADI)
        WriteConfigureMADI();
}

void Olfin::WriteConfigureMADI()
{
    if (theSPC)
        theSPC->SetMADIUserStatusChannel(digital.madiChannel);
    Printf("MADI Configure: User/Status channel=%d\n", digital.madiChannel);
}

err::Code Olfin::EnableMADIOut()
{
    if (madiChannels <= 0)
        return err::CantExecuteCommand;
    SetMADISampleRate(48000, 0);
    if (theSPC)
        theSPC->EnableMADIOut();
    return err::NoError;
}

void Olfin::SetMADISampleRate(unsigned long rate, int emphasis)
{
    if (theSPC) {
        theSPC->SetMADISampleRate(rate);
        theSPC->SetMADIEmphasis(emphasis);
    }
}

unsigned long Olfin::GetMADIInSampleRate(int *emphasis)
{
    unsigned long rate = 0;
    int e = 3;
    // A MADI card that does not answer reads as no rate and an unknown
    // emphasis (3).
    if (theSPC && (theSPC->GetMADISampleRate(&rate) != err::NoError || theSPC->GetMADIEmphasis(&e) != err::NoError)) {
        rate = 0;
        e = 3;
    }
    if (emphasis)
        *emphasis = e;
    return rate;
}

// ---- the tracks that record the digital input --------------------------------------------

// Register 9 bits 6-7 of a card pick its multi-track digital input; the MADI
// input comes through card 0 and the sync processor's MADI card.
void Olfin::SelectMultiTrackInput(int card)
{
    DigitalFormat f = FormatInUse();
    if (f == DigitalFormat::None)
        return;
    if (f == DigitalFormat::MADI) {
        Keep(MaskedSet(kInputSelectRegister, 0xC0, 0xC0, 0));
        if (theSPC)
            theSPC->EnableMADIIn();
        return;
    }
    if (theSPC)
        theSPC->DisableMADIIn();
    int select = f == DigitalFormat::TDIF ? 0x40 : f == DigitalFormat::ADAT ? 0x80 : 0x00;
    Keep(MaskedSet(kInputSelectRegister, 0xC0, select, card));
}

void Olfin::SetDigitalTracks(PhysicalChannelMask tracks)
{
    digitalTracks = tracks;
    PhysicalChannelMask w = tracks;
    if (!w.IsValid())
        w.SetAllTracks();
    unsigned long low = w.Tracks(0, kTracksPerCard);
    if (low)
        SelectMultiTrackInput(0);
    else if (!rephasing)
        Keep(Clear(kRephaseRegister, 0x0D, 0));
    for (int i = 0; i < 3; ++i)
        Keep(Write(kDigitalTrackRegister + i, int((low >> (8 * i)) & 0xFF), 0));
    if (!HasSecondCard())
        return;
    unsigned long high = w.Tracks(kTracksPerCard, kTracksPerCard);
    if (high)
        SelectMultiTrackInput(1);
    else
        Keep(Clear(kRephaseRegister, 0x0D, 1));
    for (int i = 0; i < 3; ++i)
        Keep(Write(kDigitalTrackRegister + i, int((high >> (8 * i)) & 0xFF), 1));
}
