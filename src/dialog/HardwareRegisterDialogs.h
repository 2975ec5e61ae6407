// The service pages that read and write single hardware registers from the
// front panel (the diagnostics menu's debug group, shown with /IODEBUG):
//
// | page                   | row 0 / row 1                        | device (Audio::*HardwareRegister)   |
// |------------------------|--------------------------------------|-------------------------------------|
// | InOlfinDialog          | "IN OLFN: xxxH" / "  VALUE:  xxH"    | 0, the interface chip               |
// | OutOlfinDialog         | "OUT OLFN: xxxH" / "   VALUE:  xxH"  | 0                                   |
// | ReadSyncProcRegDialog  | "READ TQ8 x:xxxxH" / " VALUE:xxxxxxxxH" | 5 sync card (S), 6 MADI card (M) |
// | WriteSyncProcRegDialog | "WRITE TQ x:xxxxH" / " VALUE:xxxxxxxxH" | 5, 6                             |
// | ReadPellucorDialog     | "READ   x:xxxxxxH" / "   VALUE:xxxxxxH" | 2 X, 3 Y, 4 P memory of the DSP card |
// | WritePellucorDialog    | "WRITE  x:xxxxxxH" / "   VALUE:xxxxxxH" | 2, 3, 4                          |
//
// Every number is typed and shown in hexadecimal. ENTER reads or writes and
// the page stays open, so the next address can follow at once; CANCEL or
// MENU/ESC (FP) closes it. Reads pass 0 as the call's last argument, writes
// the mask FFFFFFFF. Each access is logged ("Read Pellucor( X:000010H ) =
// 123456H", "OLFIN OUT( 01a0H ) = 5aH", ...). Nothing written is checked:
// what a device makes of an address is its driver's business.
//
// The last space, address and value of each pair are kept for the run of
// the program and shared by its read and write page, so each opens where the
// other left off. A chip read sets the last value to FF, not to the value
// read (the OUT page then opens on FF); the card reads keep the value read.
// Everything runs on the dialog manager's task.
#pragma once

#include <cstdint>

#include "dialog/FieldDialog.h"
#include "dialog/PreferenceChoiceDialogs.h"

class NumericField;
class ValueField;

namespace hwreg {

// The hardware device numbers of the register calls.
enum Device : int { kOlfin = 0, kPellucorX = 2, kPellucorY = 3, kPellucorP = 4, kSyncProc = 5, kMADI = 6 };

// The mask every write passes (all bits).
constexpr int kWriteMask = int(0xFFFFFFFFu);

// The last values, as the pages leave them (all 0 at start).
struct LastValues {
    unsigned olfinReg = 0;
    uint8_t olfinVal = 0;
    uint8_t syncProcSpace = 0;  // 0 S, 1 M
    uint32_t syncProcAddr = 0;
    uint32_t syncProcVal = 0;
    uint8_t pellucorSpace = 0;  // 0 X, 1 Y, 2 P
    uint32_t pellucorAddr = 0;
    uint32_t pellucorVal = 0;
};
LastValues &Last();

}  // namespace hwreg

// The shared layout of the six pages: two labels and the fields the
// subclass adds over them.
class HardwareRegisterDialog : public FieldDialog, public NamedPage {
public:
    const char *ClassName() const override { return className; }

protected:
    HardwareRegisterDialog(const char *className, const char *row0, const char *row1, int level);
    void AddLabels();
    // The text at (column, row 1), as a read shows its value.
    static void ShowValue(int column, const char *text);

private:
    const char *className;
    const char *row0;
    const char *row1;
};

class InOlfinDialog : public HardwareRegisterDialog {
public:
    explicit InOlfinDialog(int level);
    void AddFields() override;
    int Accept() override;

private:
    NumericField *reg = nullptr;
};

class OutOlfinDialog : public HardwareRegisterDialog {
public:
    explicit OutOlfinDialog(int level);
    void AddFields() override;
    int Accept() override;

private:
    NumericField *reg = nullptr;
    NumericField *value = nullptr;
};

class ReadSyncProcRegDialog : public HardwareRegisterDialog {
public:
    explicit ReadSyncProcRegDialog(int level);
    void AddFields() override;
    int Accept() override;

private:
    ValueField *space = nullptr;
    NumericField *addr = nullptr;
};

class WriteSyncProcRegDialog : public HardwareRegisterDialog {
public:
    explicit WriteSyncProcRegDialog(int level);
    void AddFields() override;
    int Accept() override;

private:
    ValueField *space = nullptr;
    NumericField *addr = nullptr;
    NumericField *value = nullptr;
};

class ReadPellucorDialog : public HardwareRegisterDialog {
public:
    explicit ReadPellucorDialog(int level);
    void AddFields() override;
    int Accept() override;

private:
    ValueField *space = nullptr;
    NumericField *addr = nullptr;
};

class WritePellucorDialog : public HardwareRegisterDialog {
public:
    explicit WritePellucorDialog(int level);
    void AddFields() override;
    int Accept() override;

private:
    ValueField *space = nullptr;
    NumericField *addr = nullptr;
    NumericField *value = nullptr;
};
