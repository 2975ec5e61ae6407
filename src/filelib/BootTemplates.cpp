#include "filelib/BootTemplates.h"

#include <cstring>

#include "filelib/BootSectorLayout.h"
#include "filelib/FreeSpace.h"
#include "util/LittleEndian.h"

namespace boottemplate {
namespace {

// A real-mode loader at `codeOffset` of a sector loaded at 0000:7C00: set up
// the segments and stack, print the zero-terminated text that follows the
// code with the BIOS teletype call, then halt. Further texts may follow the
// first, each after its terminator.
template <size_t N>
void LayLoader(uint8_t *sector, size_t codeOffset, const char (&text)[N])
{
    static constexpr uint8_t kCode[] = {
        0xFA,              // cli
        0x31, 0xC0,        // xor ax, ax
        0x8E, 0xD8,        // mov ds, ax
        0x8E, 0xD0,        // mov ss, ax
        0xBC, 0x00, 0x7C,  // mov sp, 7C00h
        0xFB,              // sti
        0xBE, 0x00, 0x00,  // mov si, text (patched below)
        0xAC,              // next: lodsb
        0x08, 0xC0,        // or al, al
        0x74, 0x09,        // jz halt
        0xB4, 0x0E,        // mov ah, 0Eh
        0xBB, 0x07, 0x00,  // mov bx, 7
        0xCD, 0x10,        // int 10h
        0xEB, 0xF2,        // jmp next
        0xF4,              // halt: hlt
        0xEB, 0xFD,        // jmp halt
    };
    // The operand of "mov si, text": after the 11 bytes before it and its opcode.
    constexpr size_t kTextOperand = 12;
    static_assert(kCode[kTextOperand - 1] == 0xBE, "the operand follows the mov si opcode");
    std::memcpy(sector + codeOffset, kCode, sizeof kCode);
    size_t textOffset = codeOffset + sizeof kCode;
    le::Put16(sector + codeOffset + kTextOperand, uint32_t(0x7C00 + textOffset));
    std::memcpy(sector + textOffset, text, N);
}

void Signature(uint8_t *sector)
{
    sector[bootlayout::kSignature] = 0x55;
    sector[bootlayout::kSignature + 1] = 0xAA;
}

}  // namespace

void MakeMBR(uint8_t *out)
{
    std::memset(out, 0, kMBRSize);
    LayLoader(out, 0,
              "Invalid partition table\r\n\0"
              "Error loading operating system\r\n\0"
              "Missing operating system\r\n");
    Signature(out);
}

void MakeBoot16(uint8_t *out)
{
    std::memset(out, 0, kBoot16Size);
    out[0] = 0xEB;
    out[1] = 0x3C;
    out[2] = 0x90;
    LayLoader(out, 0x3E, "\r\nNon-System disk or disk error\r\nReplace and press any key when ready\r\n");
    Signature(out);
}

void MakeBoot32(uint8_t *out)
{
    std::memset(out, 0, kBoot32Size);
    out[0] = 0xEB;
    out[1] = 0x58;
    out[2] = 0x90;
    LayLoader(out, 0x5A, "\r\nInvalid system disk\r\nDisk I/O error\r\nReplace the disk, and then press any key\r\n");
    Signature(out);
    // Sector 1: a valid FSInfo record with zero counts.
    FreeSpace(out + 512).MakeValid();
    // Sector 2: room for the rest of a loader, signed.
    Signature(out + 1024);
}

}  // namespace boottemplate
