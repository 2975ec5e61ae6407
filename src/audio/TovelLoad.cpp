// The card driver's bring-up slice: firmware load, processor configuration
// and download, interface chip programming and the board order.
//
// Images come from outside (files in the image folder); every header word
// and count is checked against the file's size before it is used.
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/Tovel.h"
#include "rtx/ErrorCodes.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSystem.h"
#include "settings/MorvaGlobals.h"
#include "util/LittleEndian.h"

namespace {

constexpr uint32_t kCodeFormat = 0x30000;
constexpr unsigned long kFirmwareLimit = 0x20000;
constexpr unsigned long kChipImageLimit = 0x200000;
// The bootstrap program run after the PLL's (Tovel::kPLLProgram): the
// external SRAM's address attribute register; it returns to the boot ROM.
constexpr uint32_t kSRAMProgram[6] = {4, 0, 0x8F4B7, 0x719, 0xAF080, 0xFF0000};
// Interface chip register 1 bit 6 is clear on a board with the sync
// processor; register 9 selects what register 1 shows.
constexpr int kBoardSelectRegister = 9;
constexpr int kBoardSelectValue = 12;
constexpr int kBoardStatusRegister = 1;
constexpr int kNoSyncProcessorBit = 0x40;

// A processor image: a format word, the number of code words, then the
// code words, all little-endian.
constexpr unsigned long kImageFormatAt = 0;
constexpr unsigned long kImageWordsAt = 4;
constexpr unsigned long kImageCodeAt = 8;

// The load block of a processor image, {n, 0, n code words}, after the
// header checks; empty (with the message printed) when the header or the
// size is wrong.
std::vector<uint32_t> CodeBlock(const unsigned char *image, unsigned long length)
{
    // The length test has to run first: it covers both header words, so neither this read nor that
    // of the word count can go past the end of the image.
    if (length < kImageCodeAt || le::Get32(image + kImageFormatAt) != kCodeFormat) {
        Printf("Tovel ERROR: Code format incorrect\n");
        return {};
    }
    uint64_t n = le::Get32(image + kImageWordsAt);
    // The sum is done in 64 bits because 4 * n can overflow 32, and the test above keeps the
    // subtraction from wrapping. With a length of 20, 12 bytes remain: n = 3 passes and n = 4 is
    // refused. Bytes after the last code word are ignored.
    if (4 * n > uint64_t(length) - kImageCodeAt) {
        Printf("Tovel ERROR: Code size incorrect\n");
        return {};
    }
    // A copy, so the image stays intact for the next card.
    std::vector<uint32_t> block(size_t(n) + 2);
    // A count of zero still gives the two-word block {0, 0}, so callers can take an empty vector
    // as a sure sign of a refused image.
    block[0] = uint32_t(n);
    block[1] = 0;
    if (n)
        std::memcpy(block.data() + 2, image + kImageCodeAt, size_t(n) * 4);
    Printf("Tovel: Loading %ld words...\n", long(n));
    return block;
}

// Image buffers are released with delete[], so whatever fills them has to allocate with new[].
struct FreeImage {
    void operator()(unsigned char *p) const { delete[] p; }
};
using Image = std::unique_ptr<unsigned char[], FreeImage>;

}  // namespace

// Laid out like the result of CodeBlock: the count 4, a zero, then four code words. The six words
// in all are the length passed with the download.
const uint32_t Tovel::kPLLProgram[6] = {4, 0, 0x8F4BD, 0x50000, 0xAF080, 0xFF0000};

// The ADA flag wins over the link type. Bit 0 stays clear here, because StartFirmware sets it to
// mark the second attempt.
int Tovel::OlfinFlags(int adaFlag) { return adaFlag ? 4 : Tovel_adatLinkType == kAdatLinkTypeII ? 2 : 0; }

// Through length the limit goes into the load and the file's size comes out. The caller owns the
// buffer left in data and wraps it in an Image before looking at the status, so each return path
// frees it.
err::Code Tovel::LoadImage(const char *name, unsigned long limit, unsigned char **data, unsigned long *length)
{
    char path[RTXSystem::kMaxPathLength];
    std::snprintf(path, sizeof path, "%s/%s", imageFolder, name);
    Printf("Tovel: Loading '%s' ...\n", path);
    *length = limit;
    err::Code rc = err::ToCode(RTXSystem::LoadFile(path, data, length));
    if (rc == 0)
        Printf("Tovel: Loaded '%s' (%d bytes)\n", path, int(*length));
    return rc;
}

// The image is checked before the card is touched. Then the order is fixed: boot start, PLL, SRAM,
// code, run; the first step that fails ends the sequence. plus is cleared at the start and set
// only by a reply of 1 to the run request, so a failure leaves it 0.
err::Code Tovel::Configure301(unsigned char *image, unsigned long length, int bootMode, int *plus, int card)
{
    *plus = 0;
    std::vector<uint32_t> code = CodeBlock(image, length);
    if (code.empty())
        return kBadImage;
    Printf("Tovel: Initializing 56301 [%d]...\n", card);
    uint32_t boot[1] = {uint32_t(bootMode)};
    if (Control(card, BootStart, boot, 4) != 0)
        return kBadImage;
    Printf("Tovel: Configuring PLL...\n");
    uint32_t program[6];
    // Control gets a writable copy, since it can also answer through the buffer it is given, as
    // the run request below shows; the shared constant stays untouched.
    std::memcpy(program, kPLLProgram, sizeof program);
    if (Control(card, BootDownload, program, 6) != 0) {
        Printf("Tovel: Error configuring PLL\n");
        return kBadImage;
    }
    Printf("Tovel: Configuring SRAM...\n");
    std::memcpy(program, kSRAMProgram, sizeof program);
    if (Control(card, BootDownload, program, 6) != 0) {
        Printf("Tovel: Error configuring AAR\n");
        return kBadImage;
    }
    if (Control(card, BootDownload, code.data(), int(code.size())) != 0) {
        Printf("Tovel: Error downloading code\n");
        return kBadImage;
    }
    // One word serves both ways: 0 goes in, and the card's answer is read back from the same
    // place.
    uint32_t run[1] = {0};
    if (Control(card, BootRun, run, 4) != 0) {
        Printf("Tovel: Error initializing 56301\n");
        return kBadImage;
    }
    Printf("***Received %08lx\n", (unsigned long)run[0]);
    *plus = run[0] == 1 ? 1 : 0;
    Printf("Tovel: 56301 configured [%d]\n", card);
    return err::NoError;
}

// Sends only the code block and the run request, with no boot start or PLL and SRAM programs;
// Initialize has put every card through Configure301 by then.
err::Code Tovel::Download301(unsigned char *image, unsigned long length, int card)
{
    std::vector<uint32_t> code = CodeBlock(image, length);
    if (code.empty())
        return kBadImage;
    if (Control(card, BootDownload, code.data(), int(code.size())) != 0) {
        Printf("Tovel: Error downloading code\n");
        return kBadImage;
    }
    bool audioOnly = IsPellucorAO();
    // The first word tells the card whether to run audio-only. In that mode the other six come
    // back as three address and size pairs, for the audio, control and status buffers.
    uint32_t run[7] = {audioOnly ? 1u : 0u, 0, 0, 0, 0, 0, 0};
    err::Code rc = Control(card, BootRun, run, 7);
    if (audioOnly) {
        Printf("***Audio Buffer:   Addr [%d] = %08x, Size = %06x\n", card, run[1], run[2]);
        Printf("***Control Buffer: Addr [%d] = %08x, Size = %06x\n", card, run[3], run[4]);
        Printf("***Status Buffer:  Addr [%d] = %08x, Size = %06x\n", card, run[5], run[6]);
        // Tested after the prints, so the log shows the buffer values for a failed start too. An
        // audio size of all ones counts as failure even when the call itself succeeded.
        if (rc != 0 || run[2] == 0xFFFFFFFFu) {
            Printf("Tovel ERROR: Not enough contiguous memory for burst buffers\n");
            return kBadImage;
        }
    }
    if (rc != 0)
        return kBadImage;
    Printf("Tovel: Code loaded [%d]\n", card);
    return err::NoError;
}

// Configures all cards from one image, then starts the firmware, and orders the boards last, since
// that step talks to the interface chips programmed just before. tovelCount must already hold the
// number of cards found.
err::Code Tovel::Initialize(int adaFlag)
{
    if (tovelCount == 0)
        return err::Failed;
    uint32_t running[1] = {0};
    // Card 0 answers for all cards. A nonzero reply skips loading and board ordering, and its low
    // byte becomes the model code. A failed query is not an error; it just leads to the full load.
    if (Control(0, FirmwareLoaded, running, 4) == 0 && running[0] != 0) {
        modelCode = int32_t(running[0] & 0xFF);
        Printf("Tovel: SIM running, firmware already loaded\n");
        Printf("Tovel: Detected %s\n", modelCode == Plus ? "Pellucor Plus" : "Pellucor");
        return err::NoError;
    }

    unsigned char *raw = nullptr;
    unsigned long length = 0;
    err::Code status = LoadImage("tovelcfg.bin", kFirmwareLimit, &raw, &length);
    Image config(raw);
    if (status != 0)
        PrintError(status, "Tovel Error");
    // The loop stops at the first card that fails. With two cards, the last one configured decides
    // modelCode, which is left alone in audio-only mode.
    for (int card = 0; status == 0 && card < tovelCount; ++card) {
        int plus = 0;
        status = Configure301(config.get(), length, 1, &plus, card);
        Printf("Tovel: Detected %s [%d]\n", plus ? "Pellucor Plus" : "Pellucor", card);
        if (IsPellucorAO()) {
            if (status != 0 || !plus) {
                Printf("Tovel: Pellucor Plus required!");
                // A card that is not Plus cannot run the audio-only firmware:
                // the start-up fails rather than reporting success.
                if (status == 0)
                    status = kBadImage;
            }
        } else if (status == 0) {
            modelCode = plus ? Plus : Classic;
        }
    }
    config.reset();

    if (status == 0) {
        // Audio-only is asked first, so it takes precedence over the Plus image.
        const char *firmware = IsPellucorAO() ? "pellucor-ao.bin" : IsPellucorPlus() ? "pellucorp.bin" : "tovel.bin";
        status = StartFirmware(firmware, adaFlag);
    }
    // Clearing the counts also keeps OrderBoards from running after a failure, and makes a later
    // Initialize return Failed at once unless the cards are counted again.
    if (status != 0) {
        tovelCount = 0;
        cardCount = 0;
    }
    if (tovelCount == 2)
        OrderBoards();
    return status;
}

err::Code Tovel::StartFirmware(const char *name, int adaFlag)
{
    unsigned char *raw = nullptr;
    unsigned long length = 0;
    err::Code status = LoadImage(name, kFirmwareLimit, &raw, &length);
    {
        // The inner scope frees the processor image before ProgramOlfin loads its own file.
        Image code(raw);
        if (status != 0)
            PrintError(status, "Tovel Error");
        for (int card = 0; status == 0 && card < tovelCount; ++card)
            status = Download301(code.get(), length, card);
    }
    if (status != 0)
        return status;
    const int flags = OlfinFlags(adaFlag);
    status = ProgramOlfin(flags);
    // Only a nonzero reply from the card leads here; a missing or malformed file would fail the
    // same way twice. Setting bit 0 skips the version query and leaves the file choice as it was:
    // flags 2 become 3 and still take the link type II branch.
    if (status == kChipNotProgrammed) {
        Printf("Tovel: Failed to program Olfin; trying again...\n");
        status = ProgramOlfin(flags | 1);
    }
    return status;
}

void Tovel::OrderBoards()
{
    bool hasSync[kMaxCards] = {false, false};
    for (int card = 0; card < kMaxCards; ++card) {
        // Starts with the bit set, so a board that cannot be read counts as having no sync
        // processor.
        int value = kNoSyncProcessorBit;
        // A board that does not take the select write is not read: its
        // status register would answer for whichever board was selected.
        if (WriteOlfin(kBoardSelectRegister, kBoardSelectValue, card) == err::NoError &&
            ReadOlfin(kBoardStatusRegister, &value, card, 0) == err::NoError && !(value & kNoSyncProcessorBit)) {
            hasSync[card] = true;
            Printf("Tovel: Board %d has sync processor\n", card);
        }
    }
    // Puts the sync processor board at index 0. If both boards or neither have one, the order
    // stays. After the swap a card number means the other board, so the numbers printed above are
    // the old ones.
    if (hasSync[1] && !hasSync[0]) {
        std::swap(tovelDriver[0], tovelDriver[1]);
        Printf("Tovel: Swapped order of boards\n");
    }
}

// Picks the chip image by flags and model, checks its header, and sends the words by one of two
// routes. kChipNotProgrammed is kept for a nonzero reply from the card, as StartFirmware retries
// on that code alone.
err::Code Tovel::ProgramOlfin(int flags)
{
    if (!(flags & 1)) {
        unsigned long version = 0;
        err::Code rc = GetHardwareVersion(&version);
        if (rc == 0)
            hardwareVersion = version;
        Printf("OLFIN: Hardware version = %ld%s\n", long(hardwareVersion), rc ? " (ERROR)" : "");
        if (rc != 0)
            return rc;
    }
    // The first match wins: bit 2, then bit 1, then the Plus model. The hardware version matters
    // only when none of these apply.
    const char *name = (flags & 4)            ? "delvada.bin"
                       : (flags & 2)          ? (IsPellucorPlus() ? "delva2.bin" : "olfina2.bin")
                       : IsPellucorPlus()     ? "delvin.bin"
                       : hardwareVersion != 0 ? "olfin2.bin"
                                              : "olfin.bin";
    unsigned char *raw = nullptr;
    unsigned long bytes = 0;
    err::Code rc = LoadImage(name, kChipImageLimit, &raw, &bytes);
    Image image(raw);
    if (rc != 0) {
        PrintError(rc, "Tovel Error");
        return kChipNotLoaded;
    }
    // Counts whole 16-bit words, so an odd last byte is dropped and a file of 0 or 1 bytes ends
    // here.
    unsigned long n = bytes / 2;
    if (n == 0) {
        Printf("OLFIN ERROR: No Length Word\n");
        return kChipNotLoaded;
    }
    // The header is one length word (second word 0xFFF2 or 0xFFFF) or two
    // (low half first).
    uint16_t first = le::Get16(image.get());
    uint16_t second = n > 1 ? le::Get16(image.get() + 2) : 0;
    // Words 0x0010, 0x0002 give a count of 0x20010 with data from word 2. Words 0x0010, 0xFFFF
    // give a count of 16 with data from word 1, so the 0xFFFF is itself sent as data.
    unsigned long start = 1, count = first;
    if (n > 1 && second != 0xFFF2 && second != 0xFFFF) {
        start = 2;
        count = (unsigned long)(second) << 16 | first;
    }
    // start is 2 only when n is at least 2, so the subtraction cannot wrap. With n = 10 and start
    // = 1, a count of 9 passes and 10 is refused; surplus words are ignored.
    if (n - start < count) {
        Printf("OLFIN ERROR: Code incomplete\n");
        return kChipNotLoaded;
    }
    const unsigned char *data = image.get() + 2 * start;
    Printf("OLFIN: Loading %ld words...\n", long(count));

    uint32_t reply = 0;
    if (IsPellucorAO()) {
        std::vector<uint16_t> words(count);
        for (unsigned long i = 0; i < count; ++i)
            words[i] = le::Get16(data + 2 * i);
        // Two steps: the driver gets the address and count of the words, then a short command
        // carries the count alone. The vector must live until the calls are done, as only its
        // address is passed.
        uintptr_t download[3] = {uintptr_t(words.data()), uintptr_t(count), 0};
        rc = Control(0, AODownloadChip, download, 3);
        if (rc == 0) {
            uint32_t block[3] = {3, CmdAODownloadChip, uint32_t(count)};
            rc = SendCommand(block, &reply, 0, kDefaultCommandSeconds);
        }
    } else {
        std::vector<uint32_t> block(count + 3);
        // The first word is the length of the whole block, its three header words included: 16
        // data words give 19. Each data word moves up 8 bits, so 0x1234 is sent as 0x123400.
        block[0] = uint32_t(count + 3);
        block[1] = CmdProgramOlfin;
        block[2] = uint32_t(count);
        for (unsigned long i = 0; i < count; ++i)
            block[3 + i] = uint32_t(le::Get16(data + 2 * i)) << 8;
        rc = SendCommand(block.data(), &reply, -1, kDefaultCommandSeconds);
    }
    // reply starts at 0, so a call that fails without an answer gives kChipNotLoaded, while a
    // nonzero reply decides the result whatever rc says.
    if (rc != 0 || reply != 0) {
        Printf("OLFIN: Error loading code (rc = %d, programErrorCode = %d)\n", rc, int(reply));
        return reply != 0 ? kChipNotProgrammed : kChipNotLoaded;
    }
    Printf("OLFIN: Code loaded\n");
    return err::NoError;
}
