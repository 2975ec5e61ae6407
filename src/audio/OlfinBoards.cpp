// The chip driver's board slice: which digital, analogue and sync boards
// answer, and the rates and channel counts they allow.
#include "audio/Olfin.h"
#include "audio/SyncProcInterface.h"
#include "audio/Tovel.h"
#include "rtx/RTXDebug.h"
#include "settings/Options.h"

namespace {

// Both type bits set. An unanswered select reads the same as a failed one, and the decoders below
// turn this code into "None" and 0.
constexpr int kAbsent = 0x30;

const char *AnalogName(int type)
{
    switch (type) {
    case 0x00: return "Sorbel 96";
    case 0x10: return "Trevant";
    case 0x20: return "U-Trevant";
    default: return "None";
    }
}

// Type 0x00 is a real board, so only a code outside the three, such as kAbsent, gives 0.
unsigned long AnalogRate(int type) { return type == 0x20 ? 192000 : type == 0x10 ? 96000 : type == 0x00 ? 48000 : 0; }

}  // namespace

// Bits 4 and 5 of register 1 after the board's select code; a board that
// does not answer (or a failed read) shows as absent.
int Olfin::AskBoard(CardType type, int card)
{
    // The select has to come first, because register 1 then describes the board just selected. A
    // reading of 0x5A, for example, is masked to 0x10.
    EnableCardID(type, card);
    int value = 0xFF;
    if (Read(1, &value, card) != err::NoError)
        return kAbsent;
    return value & 0x30;
}

void Olfin::CheckInstalledBoards()
{
    // Without theTovel, or with 24 tracks or fewer, card 1 is never asked.
    bool twoCards = theTovel && theTovel->NumTracks() > 24;
    int answer = AskBoard(AESBoard, 0);
    // The code 0x00 means 16 channels here, so absence must be tested as 0x30 and not as zero.
    aesChannels = answer == 0x10 ? 8 : answer == 0x20 ? 24 : answer == 0x00 ? 16 : 0;
    maxRateAES = aesChannels ? 96000 : 0;
    tdifChannels = 0;
    // The TDIF select is tried only behind a digital board that answers 0x20; otherwise the count
    // stays 0.
    if (AskBoard(DigitalBoard, 0) == 0x20) {
        answer = AskBoard(TDIFBoard, 0);
        tdifChannels = answer == 0x20 ? 24 : answer == 0x10 ? 8 : 0;
    }
    maxRateTDIF = tdifChannels ? 48000 : 0;
    if (twoCards) {
        // Card 1 adds to the total only when card 0 is fully populated: 24 plus an answer of 0x10
        // gives 32, while 16 on card 0 stays 16.
        if (aesChannels == 24) {
            answer = AskBoard(AESBoard, 1);
            aesChannels += answer == 0x10 ? 8 : answer == 0x20 ? 24 : answer == 0x00 ? 16 : 0;
        }
        if (tdifChannels == 24 && AskBoard(DigitalBoard, 1) == 0x20) {
            answer = AskBoard(TDIFBoard, 1);
            tdifChannels += answer == 0x20 ? 24 : answer == 0x10 ? 8 : 0;
        }
    }
    adatChannels = AskBoard(ADATBoard, 0) == 0x20 ? 24 : 0;
    maxRateADAT = adatChannels ? 48000 : 0;
    if (twoCards && AskBoard(ADATBoard, 1) == 0x20)
        adatChannels += 24;
    int channels = 0;
    unsigned long rate = 0;
    if (theSPC && theSPC->IsMADI_Installed(&channels, &rate)) {
        madiChannels = channels;
        maxRateMADI = rate;
    }
    // Both probes run before the report, which prints the fields they fill.
    ProbeAnalogBoards();
    ProbeSync();
    Printf("OLFIN (ver%02xh): Installed Cards:\n", unsigned(hardwareVersion));
    Printf("  AES  : %d channels\n", aesChannels);
    Printf("  TDIF : %d channels\n", tdifChannels);
    Printf("  ADAT : %d channels\n", adatChannels);
    Printf("  MADI : %d channels\n", madiChannels);
    Printf("  Analogue : %d bits, %d kHz\n", analogBits, int(maxRateAnalogIn / 1000));
    Printf("  Sync I/O : %s\n", syncIOBoard ? "Installed" : "Not Installed");
    Printf("  SyncProc : %s\n", syncProcessorKind == 1   ? "Installed (I)"
                                : syncProcessorKind == 2 ? "Installed (II)"
                                                         : "Not Installed");
}

// Board 0 alone decides the bit depth and the analogue rate limits; the later boards only have
// their type and rate recorded.
void Olfin::ProbeAnalogBoards()
{
    int type = AskBoard(AnalogBoard1, 0);
    analogCardType[0] = type;
    analogCardRate[0] = AnalogRate(type);
    if (type == 0x20) {
        analogBits = 24;
        maxRateAnalogIn = maxRateAnalogOut = 192000;
        Keep(Set(10, 0x10, -1));
    } else if (type == 0x00) {
        analogBits = 24;
        maxRateAnalogIn = maxRateAnalogOut = 96000;
        firstBoard96kGeneration = true;
    } else if (type == 0x10) {
        analogBits = 24;
        maxRateAnalogIn = maxRateAnalogOut = 96000;
    }
    // An absent board clears the bit too, so it is set only for type 0x20.
    if (type != 0x20)
        Keep(Clear(10, 0x10, -1));
    Printf("\n***ANALOGUE BOARD TEST***\n");
    Printf("   1. Card ID = %s\n", AnalogName(type));
    bool twoCards = theTovel && theTovel->NumTracks() > 24;
    for (int board = 1; board < (twoCards ? 6 : 3); ++board) {
        // Three boards per card: index 4 becomes slot 1 on card 1. This relies on the first three
        // CardType values being the analogue boards.
        int t = AskBoard(CardType(board % 3), board / 3);
        analogCardType[board] = t;
        analogCardRate[board] = AnalogRate(t);
        Printf("   %d. Card ID = %s\n", board + 1, AnalogName(t));
    }
}

void Olfin::ProbeSync()
{
    // AskBoard would mask away bits 6 and 7, which are needed here, so the whole register is read.
    EnableCardID(SyncIOBoard, 0);
    int value = 0xFF;
    // With all bits high, a failed read yields no sync board, no biphase input and no kind 1
    // processor.
    if (Read(1, &value, 0) != err::NoError)
        value = 0xFF;
    syncIOBoard = (value & 0x30) == 0x20;
    // A low bit 6 settles the kind as 1; otherwise theSPC is asked, and without it the kind is 0.
    syncProcessorKind = !(value & 0x40) ? 1 : theSPC ? theSPC->IsSPC_Installed() : 0;
    biphaseInput = !(value & 0x80);
}

int Olfin::Is96kHzCapable() const
{
    unsigned long rates[] = {maxRateAES, maxRateTDIF, maxRateADAT, maxRateMADI, maxRateAnalogIn, maxRateAnalogOut};
    // One interface reaching 96000 is enough; 48000 is not.
    for (unsigned long r : rates)
        if (r > 95999)
            return 1;
    return MORVA_96kHz ? 1 : 0;
}

// AES, TDIF and ADAT limits set above stop at 96000 or below, so only the analogue or MADI limits
// can pass the rate test.
int Olfin::Is192kHzCapable() const
{
    unsigned long rates[] = {maxRateAES, maxRateTDIF, maxRateADAT, maxRateMADI, maxRateAnalogIn, maxRateAnalogOut};
    for (unsigned long r : rates)
        if (r > 191999)
            return 1;
    return MORVA_96kHz ? 1 : 0;
}
