/*
 * Performs single register accesses with numbers typed on the front panel. AddFields opens a page
 * on the values in Last(), and Accept copies the fields back there before the access, so the next
 * page starts from them even if the access fails. Both directions go through Read and Write, which
 * do nothing when there is no audio engine. A read result goes to the LCD as plain text; the card
 * pages also keep it in Last().
 */
#include "dialog/HardwareRegisterDialogs.h"

#include <cstdio>

#include "audio/Audio.h"
#include "dialog/NumericField.h"
#include "dialog/ValueField.h"
#include "remote/Display.h"
#include "rtx/RTXDebug.h"

namespace hwreg {

LastValues &Last()
{
    // Made at the first call from the member defaults and returned by reference, so the pages all
    // change this one copy.
    static LastValues last;  // the dialog manager's task only
    return last;
}

}  // namespace hwreg

namespace {

using hwreg::Last;

constexpr int kHex = 16;  // NumericField flags: hexadecimal digits
constexpr int kSpaceId = 1;
constexpr int kAddrId = 2;
constexpr int kValueId = 3;

const char kPellucorLetters[] = {'X', 'Y', 'P'};
const int kPellucorDevices[] = {hwreg::kPellucorX, hwreg::kPellucorY, hwreg::kPellucorP};

// A missing field or a choice outside 0 to 2 becomes 0 (X), so the result is always a valid index
// into the two tables above. Choice 2 gives the letter P and device 4.
int PellucorSpace(const ValueField *field)
{
    const int v = field ? field->Value() : 0;
    return v >= 0 && v <= 2 ? v : 0;
}
// Anything but choice 1, a missing field included, counts as S.
int SyncSpace(const ValueField *field) { return field && field->Value() == 1 ? 1 : 0; }
int SyncDevice(int space) { return space ? hwreg::kMADI : hwreg::kSyncProc; }
const char *SyncName(int space) { return space ? "MADI" : "TQ8"; }

// A register read; the value stays as given when there is no hardware.
void Read(int device, int address, int *value)
{
    // Without an engine *value is not touched, so callers preset what should be shown then: FF on
    // the interface chip page, 0 on the card pages.
    if (Audio *audio = theAudio)
        (void)audio->ReadHardwareRegister(device, address, value, 0);  // a failed read shows what it left
}

void Write(int device, int address, int value)
{
    if (Audio *audio = theAudio)
        (void)audio->WriteHardwareRegister(device, address, value, hwreg::kWriteMask);  // the driver logs failures
}

long FieldValue(const NumericField *field) { return field ? field->Value() : 0; }

}  // namespace

// Keeps the pointers and not copies of the texts, so the texts must outlive the page. The
// subclasses pass string literals.
HardwareRegisterDialog::HardwareRegisterDialog(const char *className, const char *row0, const char *row1, int level)
    : FieldDialog(level, 0, 0), className(className), row0(row0), row1(row1)
{}

// Each subclass calls this first in its AddFields and then places its own fields on the x's of the
// labels.
void HardwareRegisterDialog::AddLabels()
{
    AddField(new StaticField(0, 0, 0, row0));
    AddField(new StaticField(0, 0, 1, row1));
}

// Writes straight to the LCD and not through a field, so a result that is shown cannot be edited.
void HardwareRegisterDialog::ShowValue(int column, const char *text)
{
    if (Display *display = theDisplay)
        display->Lcd()->WriteString(column, 1, text, 1);
}

// ---- the interface chip --------------------------------------------------------------------

InOlfinDialog::InOlfinDialog(int level)
    : HardwareRegisterDialog("InOlfinDialog", "IN OLFN: xxxH", "  VALUE:  xxH", level)
{}

void InOlfinDialog::AddFields()
{
    AddLabels();
    // Three digits at columns 9 to 11, the x's of the label; the maximum FFF is the largest number
    // that fits there.
    reg = new NumericField(kSpaceId, 9, 0, 3, long(Last().olfinReg), 0, 0xFFF, kHex);
    AddField(reg);
}

int InOlfinDialog::Accept()
{
    Last().olfinReg = unsigned(FieldValue(reg));
    Last().olfinVal = 0xFF;
    int value = 0xFF;
    Read(hwreg::kOlfin, int(Last().olfinReg), &value);
    // Only the low byte counts: a returned 1234H is logged and shown as 34H.
    value &= 0xFF;
    RTXDebug::Printf("%s IN( %04xH ) = %02xH\n", "OLFIN", Last().olfinReg, unsigned(value));
    char text[8];
    std::snprintf(text, sizeof text, "%02xH", unsigned(value));
    ShowValue(10, text);
    return Continue();
}

OutOlfinDialog::OutOlfinDialog(int level)
    : HardwareRegisterDialog("OutOlfinDialog", "OUT OLFN: xxxH", "   VALUE:  xxH", level)
{}

void OutOlfinDialog::AddFields()
{
    AddLabels();
    reg = new NumericField(kSpaceId, 10, 0, 3, long(Last().olfinReg), 0, 0xFFF, kHex);
    value = new NumericField(kValueId, 11, 1, 2, long(Last().olfinVal), 0, 0xFF, kHex);
    AddField(reg);
    AddField(value);
}

int OutOlfinDialog::Accept()
{
    Last().olfinReg = unsigned(FieldValue(reg));
    // The field ends at FF, so narrowing to a byte loses nothing.
    Last().olfinVal = uint8_t(FieldValue(value));
    RTXDebug::Printf("%s OUT( %04xH ) = %02xH\n", "OLFIN", Last().olfinReg, unsigned(Last().olfinVal));
    Write(hwreg::kOlfin, int(Last().olfinReg), Last().olfinVal);
    return Continue();
}

// ---- the sync processor and MADI cards -----------------------------------------------------

ReadSyncProcRegDialog::ReadSyncProcRegDialog(int level)
    : HardwareRegisterDialog("ReadSyncProcRegDialog", "READ TQ8 x:xxxxH", " VALUE:xxxxxxxxH", level)
{}

void ReadSyncProcRegDialog::AddFields()
{
    AddLabels();
    space = new ValueField(kSpaceId, 9, 0, 1, "&S&M", Last().syncProcSpace, 1);
    addr = new NumericField(kAddrId, 11, 0, 4, long(Last().syncProcAddr), 0, 0xFFFF, kHex);
    AddField(space);
    AddField(addr);
}

int ReadSyncProcRegDialog::Accept()
{
    const int s = SyncSpace(space);
    Last().syncProcSpace = uint8_t(s);
    Last().syncProcAddr = uint32_t(FieldValue(addr));
    Last().syncProcVal = 0;
    // Starts at 0 and not at the last value, so without hardware the page shows 00000000H and not
    // an older result.
    int value = 0;
    Read(SyncDevice(s), int(Last().syncProcAddr), &value);
    Last().syncProcVal = uint32_t(value);
    RTXDebug::Printf("Read %s( %04xH ) = %08xH\n", SyncName(s), Last().syncProcAddr, Last().syncProcVal);
    char text[16];
    // Eight digits and the H take columns 7 to 15, the last nine of the 16-column row.
    std::snprintf(text, sizeof text, "%08lxH", (unsigned long)Last().syncProcVal);
    ShowValue(7, text);
    return Continue();
}

WriteSyncProcRegDialog::WriteSyncProcRegDialog(int level)
    : HardwareRegisterDialog("WriteSyncProcRegDialog", "WRITE TQ x:xxxxH", " VALUE:xxxxxxxxH", level)
{}

void WriteSyncProcRegDialog::AddFields()
{
    AddLabels();
    space = new ValueField(kSpaceId, 9, 0, 1, "&S&M", Last().syncProcSpace, 1);
    addr = new NumericField(kAddrId, 11, 0, 4, long(Last().syncProcAddr), 0, 0xFFFF, kHex);
    // A signed field: the value can reach 7FFFFFFF, not FFFFFFFF.
    value = new NumericField(kValueId, 7, 1, 8, long(Last().syncProcVal & 0x7FFFFFFFu), 0, 0x7FFFFFFF, kHex);
    AddField(space);
    AddField(addr);
    AddField(value);
}

int WriteSyncProcRegDialog::Accept()
{
    const int s = SyncSpace(space);
    Last().syncProcSpace = uint8_t(s);
    Last().syncProcAddr = uint32_t(FieldValue(addr));
    // The field's number replaces the kept one. After a read of FFFFFFFF the field opens on
    // 7FFFFFFF, its top bit masked off, and ENTER then keeps and writes 7FFFFFFF.
    Last().syncProcVal = uint32_t(FieldValue(value));
    // Logged ahead of the write, so the line is there whatever becomes of the access.
    RTXDebug::Printf("Write %s( %04xH ) = %08xH\n", SyncName(s), Last().syncProcAddr, Last().syncProcVal);
    Write(SyncDevice(s), int(Last().syncProcAddr), int(Last().syncProcVal));
    return Continue();
}

// ---- the DSP card's memories ---------------------------------------------------------------

ReadPellucorDialog::ReadPellucorDialog(int level)
    : HardwareRegisterDialog("ReadPellucorDialog", "READ   x:xxxxxxH", "   VALUE:xxxxxxH", level)
{}

void ReadPellucorDialog::AddFields()
{
    AddLabels();
    space = new ValueField(kSpaceId, 7, 0, 1, "&X&Y&P", Last().pellucorSpace, 1);
    addr = new NumericField(kAddrId, 9, 0, 6, long(Last().pellucorAddr), 0, 0xFFFFFF, kHex);
    AddField(space);
    AddField(addr);
}

int ReadPellucorDialog::Accept()
{
    const int s = PellucorSpace(space);
    Last().pellucorSpace = uint8_t(s);
    Last().pellucorAddr = uint32_t(FieldValue(addr));
    Last().pellucorVal = 0;
    int value = 0;
    // The checked space picks the device: 0, 1 and 2 give devices 2, 3 and 4.
    Read(kPellucorDevices[s], int(Last().pellucorAddr), &value);
    Last().pellucorVal = uint32_t(value);
    RTXDebug::Printf("Read Pellucor( %c:%06xH ) = %06xH\n", kPellucorLetters[s], Last().pellucorAddr,
                     Last().pellucorVal);
    char text[16];
    // Zero padding keeps the digits on the label's x's: 1AH becomes 00001aH at columns 9 to 15.
    std::snprintf(text, sizeof text, "%06lxH", (unsigned long)Last().pellucorVal);
    ShowValue(9, text);
    return Continue();
}

WritePellucorDialog::WritePellucorDialog(int level)
    : HardwareRegisterDialog("WritePellucorDialog", "WRITE  x:xxxxxxH", "   VALUE:xxxxxxH", level)
{}

void WritePellucorDialog::AddFields()
{
    AddLabels();
    space = new ValueField(kSpaceId, 7, 0, 1, "&X&Y&P", Last().pellucorSpace, 1);
    addr = new NumericField(kAddrId, 9, 0, 6, long(Last().pellucorAddr), 0, 0xFFFFFF, kHex);
    // The mask brings the kept value into the field's range: 12345678H would open as 345678.
    value = new NumericField(kValueId, 9, 1, 6, long(Last().pellucorVal & 0xFFFFFFu), 0, 0xFFFFFF, kHex);
    AddField(space);
    AddField(addr);
    AddField(value);
}

int WritePellucorDialog::Accept()
{
    const int s = PellucorSpace(space);
    Last().pellucorSpace = uint8_t(s);
    Last().pellucorAddr = uint32_t(FieldValue(addr));
    Last().pellucorVal = uint32_t(FieldValue(value));
    RTXDebug::Printf("Write Pellucor( %c:%06xH ) = %06xH\n", kPellucorLetters[s], Last().pellucorAddr,
                     Last().pellucorVal);
    Write(kPellucorDevices[s], int(Last().pellucorAddr), int(Last().pellucorVal));
    return Continue();
}
